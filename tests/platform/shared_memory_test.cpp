/*
 * Tests a named shared-memory block and the cleanup of kernel objects that a dead process left
 * behind, using forked children as the second process. A block is created and mapped in one
 * process, opened by name in another, and a named auto-reset event tells the first process when
 * the other has written. Other tests check how size is kept when a name is reused, what happens
 * when the last holder closes, and which abandoned names a cleanup call removes.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "platform/helpers/fork_child.h"
#include "platform/kernel_object_segment.h"
#include "platform/named_event.h"
#include "platform/win_errors.h"
#include "support/temp_root.h"

namespace {

using platform::SharedMemory;
using testsupport::ChildExitCode;
using testsupport::ForkChild;

class SharedMemoryTest : public testsupport::SystemRootTest {};

constexpr std::size_t kBlockSize = 65540;

TEST_F(SharedMemoryTest, BlockWrittenByOneProcessIsReadByAnother) {
  SharedMemory block;
  // Opening before any Create fails with file-not-found; the later child open shows that the
  // "Global\\" form reaches the block created as plain "SendObject".
  EXPECT_EQ(block.Open("Global\\SendObject"), platform::kErrorFileNotFound) << "not created yet";
  platform::NamedEvent written;
  ASSERT_EQ(written.Create("Written", platform::EventReset::kAuto, false), platform::kErrorSuccess);

  bool existed = true;
  ASSERT_EQ(block.Create("SendObject", kBlockSize, &existed), platform::kErrorSuccess);
  EXPECT_FALSE(existed);
  // Map() with no size maps the whole block, so index kBlockSize - 1 is readable here.
  auto* data = static_cast<char*>(block.Map());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], 0) << "a new block is zero-filled";
  EXPECT_EQ(data[kBlockSize - 1], 0);

  // The child's return codes 2, 3 and 4 each mark the step that failed, so a nonzero exit code
  // shows where the other process stopped.
  const pid_t child = ForkChild([] {
    SharedMemory other;
    if (other.Open("Global\\SendObject") != platform::kErrorSuccess) return 2;
    auto* view = static_cast<char*>(other.Map(kBlockSize));
    if (view == nullptr || other.size() != kBlockSize) return 3;
    std::memcpy(view, "<Action>9</Action>", 18);
    view[kBlockSize - 1] = 'Z';
    platform::NamedEvent event;
    if (event.Open("Written") != platform::kErrorSuccess) return 4;
    event.Set();
    return 0;
  });
  // The block is only read after the child's Set, so its writes are complete before the
  // comparison.
  ASSERT_EQ(written.Wait(10000), platform::WaitResult::kSignaled);
  EXPECT_EQ(std::string(data, 18), "<Action>9</Action>");
  EXPECT_EQ(data[kBlockSize - 1], 'Z');
  EXPECT_EQ(ChildExitCode(child), 0);
}

TEST_F(SharedMemoryTest, ExistingBlockKeepsItsSizeAndRefusesLargerView) {
  SharedMemory first;
  ASSERT_EQ(first.Create("Sized", 100), platform::kErrorSuccess);
  SharedMemory second;
  bool existed = false;
  // Creating an existing name joins it: existed turns true and the requested 5000 bytes are
  // ignored in favour of the first size.
  ASSERT_EQ(second.Create("Sized", 5000, &existed), platform::kErrorSuccess);
  EXPECT_TRUE(existed);
  EXPECT_EQ(second.size(), 100u);
  uint32_t error = platform::kErrorSuccess;
  // A view one byte past the kept size of 100 fails, and the reason comes back through the error
  // out-parameter.
  EXPECT_EQ(second.Map(101, &error), nullptr);
  EXPECT_EQ(error, platform::kErrorInvalidParameter);
  EXPECT_EQ(first.Create("Zero", 0), platform::kErrorInvalidParameter);
}

TEST_F(SharedMemoryTest, BlockVanishesWhenLastHolderCloses) {
  SharedMemory block;
  ASSERT_EQ(block.Create("Brief", 64), platform::kErrorSuccess);
  static_cast<char*>(block.Map())[0] = 'x';
  // Closing the only holder removes the name, so the Open below fails and the next Create starts a
  // new, zero-filled block rather than seeing the 'x'.
  block.Close();
  EXPECT_EQ(block.Open("Brief"), platform::kErrorFileNotFound);
  ASSERT_EQ(block.Create("Brief", 64), platform::kErrorSuccess);
  EXPECT_EQ(static_cast<char*>(block.Map())[0], 0);
}

// Whether the object's name is there at all, without joining its holders.
bool NameExists(platform::KernelObjectKind kind, const char* name) {
  // Opens the name read-only and closes it at once, so the check itself never keeps the object
  // alive.
  const int fd = shm_open(platform::KernelObjectShmName(kind, name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST_F(SharedMemoryTest, ObjectsOfAProcessThatDiedWithoutClosingAreRemovedAndHeldOnesStay) {
  using platform::KernelObjectKind;
  const pid_t killed = ForkChild([] {
    platform::NamedEvent event;
    SharedMemory block;
    if (event.Create("Global\\Left", platform::EventReset::kAuto, false) != platform::kErrorSuccess) return 1;
    if (block.Create("LeftBlock", 64) != platform::kErrorSuccess) return 1;
    _exit(0);  // no close: as a process that was killed
  });
  ASSERT_EQ(ChildExitCode(killed), 0);
  ASSERT_TRUE(NameExists(KernelObjectKind::kEvent, "Left"));
  ASSERT_TRUE(NameExists(KernelObjectKind::kSharedMemory, "LeftBlock"));
  platform::NamedEvent held;
  ASSERT_EQ(held.Create("Held", platform::EventReset::kAuto, false), platform::kErrorSuccess);

  // "Left" and "LeftBlock" have no living holder and are removed; "Held" is held by this process
  // and must stay; "NeverMade" never existed and the call must simply do nothing.
  platform::RemoveAbandonedKernelObject(KernelObjectKind::kEvent, "Global\\Left");
  platform::RemoveAbandonedKernelObject(KernelObjectKind::kSharedMemory, "LeftBlock");
  platform::RemoveAbandonedKernelObject(KernelObjectKind::kEvent, "Held");
  platform::RemoveAbandonedKernelObject(KernelObjectKind::kMutex, "NeverMade");
  EXPECT_FALSE(NameExists(KernelObjectKind::kEvent, "Left"));
  EXPECT_FALSE(NameExists(KernelObjectKind::kSharedMemory, "LeftBlock"));
  EXPECT_TRUE(NameExists(KernelObjectKind::kEvent, "Held"));
  // After the cleanup pass, Set and an immediate Wait(0) show that the held event is still a
  // working object, not just a name that remains.
  EXPECT_TRUE(held.Set()) << "the held event still works";
  EXPECT_EQ(held.Wait(0), platform::WaitResult::kSignaled);
}

}  // namespace
