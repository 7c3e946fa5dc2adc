#include "platform/named_event.h"

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/helpers/fork_child.h"
#include "platform/kernel_object_name.h"
#include "platform/win_errors.h"
#include "support/temp_root.h"

namespace {

using platform::EventReset;
using platform::NamedEvent;
using platform::WaitResult;
using testsupport::ChildExitCode;
using testsupport::ForkChild;

// Inherits SystemRootTest so every test here runs under its setup and teardown.
class NamedEventTest : public testsupport::SystemRootTest {};

// A child that opens the event by name and waits for it: exit 0 when
// signalled, 1 on time-out, 2 when the event cannot be opened.
pid_t ForkWaiter(const char* name, uint32_t timeoutMs) {
  return ForkChild([=] {
    NamedEvent event;
    if (event.Open(name) != platform::kErrorSuccess) return 2;
    return event.Wait(timeoutMs) == WaitResult::kSignaled ? 0 : 1;
  });
}

TEST_F(NamedEventTest, SetInOneProcessReleasesWaiterInAnother) {
  NamedEvent event;
  ASSERT_EQ(event.Create("Global\\LinkStart", EventReset::kAuto, false), platform::kErrorSuccess);
  const pid_t child = ForkWaiter("Global\\LinkStart", 10000);
  // The pause gives the child time to open the event and reach Wait before Set, so the
  // cross-process wake-up is what usually gets tested.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(event.Set());
  EXPECT_EQ(ChildExitCode(child), 0);
}

TEST_F(NamedEventTest, AutoResetReleasesExactlyOneOfSeveralWaiters) {
  NamedEvent event;
  ASSERT_EQ(event.Create("OneOnly", EventReset::kAuto, false), platform::kErrorSuccess);
  std::vector<pid_t> children;
  // Each waiter gets 1500 ms, so the two that miss the single signal exit with 1 once that time
  // passes.
  for (int i = 0; i < 3; ++i) children.push_back(ForkWaiter("OneOnly", 1500));
  // 200 ms lets all three children reach Wait, so the single Set has several waiters to choose
  // from.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  event.Set();
  int released = 0;
  int timedOut = 0;
  for (pid_t child : children) {
    const int code = ChildExitCode(child);
    // Exit code 0 counts a release and 1 a time-out; a 2 (open failed) counts as neither and
    // breaks both totals.
    released += code == 0;
    timedOut += code == 1;
  }
  EXPECT_EQ(released, 1);
  EXPECT_EQ(timedOut, 2);
  EXPECT_EQ(event.Wait(0), WaitResult::kTimeout) << "the one signal was consumed";
}

TEST_F(NamedEventTest, ManualResetReleasesEveryWaiterAndStaysSignalledUntilReset) {
  NamedEvent event;
  ASSERT_EQ(event.Create("Everyone", EventReset::kManual, false), platform::kErrorSuccess);
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) children.push_back(ForkWaiter("Everyone", 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  event.Set();
  // Manual reset keeps the event signalled after all three waiters wake, so the parent's Wait(0)
  // below also succeeds until Reset clears it.
  for (pid_t child : children) EXPECT_EQ(ChildExitCode(child), 0);
  EXPECT_EQ(event.Wait(0), WaitResult::kSignaled);
  event.Reset();
  EXPECT_EQ(event.Wait(20), WaitResult::kTimeout);
}

TEST_F(NamedEventTest, GlobalPrefixAndPlainNameAreOneEventAndSecondCreateSaysItExisted) {
  NamedEvent global;
  NamedEvent plain;
  bool existed = true;
  // existed starts true so that the check below proves Create wrote false rather than leaving the
  // variable untouched.
  ASSERT_EQ(global.Create("Global\\Shared_Name", EventReset::kManual, false, &existed), platform::kErrorSuccess);
  EXPECT_FALSE(existed);
  // The second creator's reset mode and initial state are ignored.
  ASSERT_EQ(plain.Create("Shared_Name", EventReset::kAuto, true, &existed), platform::kErrorSuccess);
  EXPECT_TRUE(existed);
  // kTimeout shows plain reached the first creator's unsignalled event and ignored the initial
  // state true passed to it.
  EXPECT_EQ(plain.Wait(0), WaitResult::kTimeout);
  global.Set();
  EXPECT_EQ(plain.Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(plain.Wait(0), WaitResult::kSignaled) << "manual reset, as created";
}

TEST_F(NamedEventTest, OpenReportsMissingEventAndNameVanishesWithLastHandle) {
  NamedEvent event;
  // Open never creates: with no event by that name it returns the file-not-found code.
  EXPECT_EQ(event.Open("Nobody"), platform::kErrorFileNotFound);
  ASSERT_EQ(event.Create("Nobody", EventReset::kManual, true), platform::kErrorSuccess);
  NamedEvent second;
  EXPECT_EQ(second.Open("Global\\Nobody"), platform::kErrorSuccess);
  second.Close();
  EXPECT_EQ(second.Open("Nobody"), platform::kErrorSuccess) << "one handle still open";
  second.Close();
  event.Close();
  // With every handle closed the name no longer resolves, so the event does not outlive its last
  // holder.
  EXPECT_EQ(event.Open("Nobody"), platform::kErrorFileNotFound);
}

TEST_F(NamedEventTest, EventLeftByKilledProcessIsCreatedAfresh) {
  const pid_t child = ForkChild([] {
    NamedEvent event;
    event.Create("Leftover", EventReset::kManual, true);
    // SIGKILL skips destructors and any cleanup, so whatever Create produced is left exactly as a
    // dying holder would leave it.
    raise(SIGKILL);
    return 0;
  });
  int status = 0;
  // Reaping the child and checking WIFSIGNALED confirms it died by the signal and did not return
  // normally.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  NamedEvent event;
  EXPECT_EQ(event.Open("Leftover"), platform::kErrorFileNotFound) << "nobody alive holds it";
  bool existed = true;
  // Create makes a new event here: existed comes back false and the new auto-reset, unsignalled
  // settings apply.
  ASSERT_EQ(event.Create("Leftover", EventReset::kAuto, false, &existed), platform::kErrorSuccess);
  EXPECT_FALSE(existed);
  EXPECT_EQ(event.Wait(0), WaitResult::kTimeout) << "not the dead creator's signalled state";
}

TEST_F(NamedEventTest, FileOfCreatorThatDiedHalfWayIsInitialisedAgain) {
  // What a creator leaves when it dies before finishing: a short file.
  const std::string shmName = platform::KernelObjectShmName(platform::KernelObjectKind::kEvent, "HalfMade");
  // O_EXCL makes setup fail if the object already exists, so the short file is surely the test's
  // own.
  const int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 10), 0);
  close(fd);

  NamedEvent event;
  // Open treats the short file as no event at all and reports file-not-found.
  EXPECT_EQ(event.Open("HalfMade"), platform::kErrorFileNotFound);
  // The open tidied the leftover away; an empty file (a creator that died
  // even earlier) takes its place.
  const int empty = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(empty, 0);
  close(empty);
  bool existed = true;
  // Create must take over the zero-length file, report the event as new and yield an event that
  // Set signals.
  ASSERT_EQ(event.Create("HalfMade", EventReset::kAuto, false, &existed), platform::kErrorSuccess);
  EXPECT_FALSE(existed);
  EXPECT_TRUE(event.Set());
  EXPECT_EQ(event.Wait(0), WaitResult::kSignaled);
}

TEST_F(NamedEventTest, ObjectsAreOwnerOnlyUnlessAGroupIsConfigured) {
  // Returns the permission bits of the event's backing file under /dev/shm and stores its group in
  // owner. A missing file yields 0, which matches no expected mode.
  auto modeOf = [](const char* name, gid_t* owner) {
    const std::string path =
        "/dev/shm" + platform::KernelObjectShmName(platform::KernelObjectKind::kEvent, name);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return 0u;
    *owner = status.st_gid;
    return static_cast<unsigned>(status.st_mode & 0777);
  };
  gid_t objectGroup = 0;
  NamedEvent ownerOnly;
  ASSERT_EQ(ownerOnly.Create("Private", EventReset::kAuto, false), platform::kErrorSuccess);
  // With no group configured, only the owner may read and write the file.
  EXPECT_EQ(modeOf("Private", &objectGroup), 0600u);

  // getgrgid looks up the name of the process's own effective group, which is the form the
  // environment variable takes.
  const struct group* own = getgrgid(getegid());
  ASSERT_NE(own, nullptr);
  setenv("ZENTAVRIX_OBJECT_GROUP", own->gr_name, 1);
  NamedEvent shared;
  ASSERT_EQ(shared.Create("Shared", EventReset::kAuto, false), platform::kErrorSuccess);
  // With a group configured, group members also get read and write (0660) and the file carries
  // that group.
  EXPECT_EQ(modeOf("Shared", &objectGroup), 0660u);
  EXPECT_EQ(objectGroup, getegid());

  setenv("ZENTAVRIX_OBJECT_GROUP", "zx-no-such-group", 1);
  NamedEvent refused;
  // An unknown group name makes Create fail with the invalid-parameter code rather than fall back
  // to owner-only.
  EXPECT_EQ(refused.Create("Refused", EventReset::kAuto, false), platform::kErrorInvalidParameter);
  // Cleared before Open so no group setting lingers in the process environment.
  unsetenv("ZENTAVRIX_OBJECT_GROUP");
  EXPECT_EQ(refused.Open("Refused"), platform::kErrorFileNotFound) << "nothing left behind";
}

TEST_F(NamedEventTest, NamesWithAnyCharactersStayApart) {
  NamedEvent slash;
  NamedEvent escaped;
  bool existed = true;
  // "a/b" and its percent-escaped spelling must map to two different events, so the name encoding
  // cannot merge them.
  ASSERT_EQ(slash.Create("a/b", EventReset::kManual, false, &existed), platform::kErrorSuccess);
  ASSERT_EQ(escaped.Create("a%2Fb", EventReset::kManual, false, &existed), platform::kErrorSuccess);
  EXPECT_FALSE(existed);
  // 400 characters; the second long name differs from it only by a trailing y.
  const std::string longName(400, 'x');
  NamedEvent longOne;
  ASSERT_EQ(longOne.Create(longName, EventReset::kManual, false, &existed), platform::kErrorSuccess);
  EXPECT_FALSE(existed);
  NamedEvent longOther;
  ASSERT_EQ(longOther.Create(longName + "y", EventReset::kManual, false, &existed), platform::kErrorSuccess);
  EXPECT_FALSE(existed) << "names differing past the kept part are distinct";
}

TEST_F(NamedEventTest, UnnamedEventIsSharedWithForkedChild) {
  NamedEvent event;
  // An empty name makes an unnamed event, reachable only through this object and through the copy
  // a fork inherits.
  ASSERT_EQ(event.Create("", EventReset::kAuto, false), platform::kErrorSuccess);
  // The forked child's copy of event refers to the same underlying event, so its Set wakes the
  // parent's Wait.
  const pid_t child = ForkChild([&] { return event.Set() ? 0 : 1; });
  EXPECT_EQ(event.Wait(10000), WaitResult::kSignaled);
  EXPECT_EQ(ChildExitCode(child), 0);
}

TEST_F(NamedEventTest, WaitForAnyWakesOnTheEventAnotherProcessSets) {
  NamedEvent stop;
  NamedEvent data;
  ASSERT_EQ(stop.Create("Stop", EventReset::kManual, false), platform::kErrorSuccess);
  ASSERT_EQ(data.Create("Data", EventReset::kAuto, false), platform::kErrorSuccess);
  // The child sleeps first so the parent is already inside WaitForAny when Data is set.
  const pid_t child = ForkChild([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    NamedEvent event;
    if (event.Open("Global\\Data") != platform::kErrorSuccess) return 2;
    return event.Set() ? 0 : 1;
  });
  // index in the result is the position in this array: 0 for stop, 1 for data.
  NamedEvent* events[] = {&stop, &data};
  const platform::WaitAnyResult result = platform::WaitForAny(events, 10000);
  EXPECT_EQ(result.result, WaitResult::kSignaled);
  EXPECT_EQ(result.index, 1u);
  EXPECT_EQ(ChildExitCode(child), 0);
  EXPECT_EQ(data.Wait(0), WaitResult::kTimeout) << "the auto-reset event was consumed";
}

TEST_F(NamedEventTest, WaitForAnyPrefersLowestIndexAndConsumesOnlyIt) {
  NamedEvent first;
  NamedEvent second;
  // Both auto-reset events start signalled, so either one could satisfy a wait.
  ASSERT_EQ(first.Create("", EventReset::kAuto, true), platform::kErrorSuccess);
  ASSERT_EQ(second.Create("", EventReset::kAuto, true), platform::kErrorSuccess);
  NamedEvent* events[] = {&first, &second};
  // With both ready, WaitForAny reports index 0 and consumes only that event.
  EXPECT_EQ(platform::WaitForAny(events, 0).index, 0u);
  // second stays signalled; this Wait(0) consumes it, leaving both events clear.
  EXPECT_EQ(second.Wait(0), WaitResult::kSignaled);
  // Neither event is set now, so the 30 ms wait ends with kTimeout.
  const platform::WaitAnyResult none = platform::WaitForAny(events, 30);
  EXPECT_EQ(none.result, WaitResult::kTimeout);
  NamedEvent closed;
  NamedEvent* withClosed[] = {&first, &closed};
  // An event never created or opened makes the whole wait fail with kFailed instead of being
  // skipped.
  EXPECT_EQ(platform::WaitForAny(withClosed, 0).result, WaitResult::kFailed);
}

}  // namespace
