/*
 * Checks the trace log. Each line reads "hh:mm:ss [thread id] name text" and goes to standard
 * output and to a debugger-output hook, but only for levels that are on. Function tracers write
 * ENTER and DONE lines and indent the lines between them, with depth kept per thread. InitTrace
 * reads level switches from the store under the log key for a name and writes all of them back
 * normalised. It also decides whether lines are appended to a private trace file. SetUp installs
 * CaptureDebugOutput, each test captures standard output into a file, and the file tests preset
 * switches before calling InitTrace.
 */
#include "common/trace_log.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/private_folder.h"
#include "platform/registry_store.h"
#include "platform/system_root.h"
#include "platform/win_errors.h"
#include "stdout_capture.h"
#include "support/temp_root.h"

namespace {

// Filled by the debugger-output hook, which any tracing thread calls.
std::mutex g_debugOutputMutex;
std::vector<std::string> g_debugOutput;

void CaptureDebugOutput(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_debugOutputMutex);
  // Appending under the lock keeps the vector from being resized by two threads at once.
  g_debugOutput.push_back(text);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each line break, and a final break yields no empty trailing line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text after "hh:mm:ss [tid] name ".
std::string Body(const std::string& line) {
  // The thread id is lowercase hex, and the name is one run of non-space characters.
  static const std::regex kHead(R"(^\d\d:\d\d:\d\d \[[0-9a-f]+\] \S+ )");
  std::smatch match;
  // The marker can never equal an expected body, so a line without a head fails the comparison and
  // shows up whole in the message.
  if (!std::regex_search(line, match, kHead)) return "<no head: " + line + ">";
  return match.suffix();
}

class TraceLogTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    // The vector is cleared before the hook is installed, so each test sees only its own debugger
    // output.
    g_debugOutput.clear();
    SetDebugOutputHook(&CaptureDebugOutput);
  }
  // Removing the hook stops later code from writing into this vector.
  void TearDown() override { SetDebugOutputHook(nullptr); }

  std::filesystem::path CaptureFile() const { return m_root.path() / "stdout.txt"; }

  // Presets a switch as an operator would before the program starts.
  void PresetSwitch(const std::string& traceName, const std::string& value, uint32_t number) {
    platform::RegistryStore store;
    // Each trace name has its own key beneath the log key, and InitTrace for that name reads it.
    const std::string key = "Software\\Zentavrix\\log\\" + traceName;
    ASSERT_EQ(store.CreateKeyPath(key), platform::kErrorSuccess);
    ASSERT_EQ(store.SetDword(key, value, number), platform::kErrorSuccess);
  }
};

TEST_F(TraceLogTest, LineCarriesTimeKernelThreadIdNameAndText) {
  InitTrace("Brackwen");
  StdoutCapture capture(CaptureFile());
  TraceStream(INFO) << "Line count: " << 3 << std::endl;
  const std::string out = capture.Stop();

  char tid[32];
  // The expected id is the kernel thread id from gettid, printed in lowercase hex as the trace
  // does.
  std::snprintf(tid, sizeof tid, "%lx", static_cast<unsigned long>(::syscall(SYS_gettid)));
  const std::regex expected(std::string(R"(^\d\d:\d\d:\d\d \[)") + tid + R"(\] Brackwen Line count: 3\n$)");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;
  // The same line went to the debugger output.
  ASSERT_FALSE(g_debugOutput.empty());
  // The debugger output receives exactly the same text, line break included.
  EXPECT_EQ(g_debugOutput.back(), out);
}

TEST_F(TraceLogTest, DebugIsOffByDefaultAndLevelsAboveTapiAreAlwaysWritten) {
  // This runs once before InitTrace and once after it. The defaults for the levels are the same
  // either way; only the name changes from the default to the given one.
  for (bool initialised : {false, true}) {
    if (initialised) InitTrace("Quorvanta");
    StdoutCapture capture(CaptureFile());
    TraceStream(DEBUG) << "hidden" << std::endl;
    TraceStream(XML) << "hidden" << std::endl;
    // Level 9 has no switch of its own and is written regardless.
    TraceStream(9) << "level nine" << std::endl;
    TraceStream(ERROR) << "error" << std::endl;
    const std::vector<std::string> lines = Lines(capture.Stop());
    // Only the level-9 line and the ERROR line appear, because DEBUG and XML are off.
    ASSERT_EQ(lines.size(), 2u) << "initialised=" << initialised;
    EXPECT_EQ(Body(lines[0]), "level nine");
    EXPECT_EQ(Body(lines[1]), "error");
    EXPECT_NE(lines[0].find(initialised ? " Quorvanta " : " Zentavrix "), std::string::npos) << lines[0];
  }
}

TEST_F(TraceLogTest, SwitchingALevelAtRunTimeTakesEffectAtOnce) {
  InitTrace("Quorvanta_GUI");
  StdoutCapture capture(CaptureFile());
  // There is no reinitialisation between switching a level and tracing; the very next line already
  // obeys the new setting.
  SetTraceLevel(DEBUG, true);
  TraceStream(DEBUG) << "shown" << std::endl;
  SetTraceLevel(DEBUG, false);
  TraceStream(DEBUG) << "hidden" << std::endl;
  // INFO is on by default and can be switched off as well.
  SetTraceLevel(INFO, false);
  TraceStream(INFO) << "hidden" << std::endl;
  const std::vector<std::string> lines = Lines(capture.Stop());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Body(lines[0]), "shown");
}

void TracedInner() {
  FunctionTrace trace("CTapiLayerImpl<T>::MakeCall()");
  TraceStream(INFO) << "inner body" << std::endl;
}

TEST_F(TraceLogTest, NestedTracersIndentPerThread) {
  InitTrace("Brackwen");
  StdoutCapture capture(CaptureFile());
  std::string otherThreadOutput;
  {
    FunctionTrace outer("CTapiServer::StartServer()");
    TraceStream(INFO) << "outer body" << std::endl;
    TracedInner();
    // Another thread starts at depth 0 while this one is at depth 1.
    std::thread([] { TracedInner(); }).join();
  }
  const std::vector<std::string> lines = Lines(capture.Stop());
  std::vector<std::string> bodies;
  for (const std::string& line : lines) bodies.push_back(Body(line));
  // ENTER lines start with ">" and DONE lines with "<". Each open tracer adds one "|--" to the
  // lines inside it, and the other thread's tracer starts unindented.
  const std::vector<std::string> expected = {
      ">CTapiServer::StartServer() >> ENTER",
      "|--outer body",
      "|-->CTapiLayerImpl<T>::MakeCall() >> ENTER",
      "|--|--inner body",
      "|--<CTapiLayerImpl<T>::MakeCall() << DONE",
      ">CTapiLayerImpl<T>::MakeCall() >> ENTER",
      "|--inner body",
      "<CTapiLayerImpl<T>::MakeCall() << DONE",
      "<CTapiServer::StartServer() << DONE",
  };
  EXPECT_EQ(bodies, expected);
  // The other thread's lines carry its own id.
  ASSERT_EQ(lines.size(), expected.size());
  // Takes the text from '[' up to but not including ']'.
  auto threadId = [](const std::string& line) { return line.substr(line.find('['), line.find(']') - line.find('[')); };
  EXPECT_NE(threadId(lines[5]), threadId(lines[0]));
  EXPECT_EQ(threadId(lines[8]), threadId(lines[0]));
}

TEST_F(TraceLogTest, ManyThreadsKeepTheirOwnDepth) {
  InitTrace("TSP");
  SetTraceLevel(FUNCTIONPATH, false);  // keep the output small; depth is kept regardless
  StdoutCapture capture(CaptureFile());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        FunctionTrace a("A()");
        FunctionTrace b("B()");
        // With FUNCTIONPATH off no ENTER or DONE lines appear, but both tracers still add depth,
        // so each body sits two levels deep.
        TraceStream(INFO) << "t" << t << std::endl;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  TraceStream(INFO) << "main" << std::endl;
  const std::vector<std::string> lines = Lines(capture.Stop());
  // Four threads times 200 lines gives 800, plus the single main-thread line.
  ASSERT_EQ(lines.size(), 4u * 200 + 1);
  for (const std::string& line : lines) {
    const std::string body = Body(line);
    if (body == "main") continue;
    // A line at any other depth would mean depth leaked from one thread into another.
    EXPECT_TRUE(std::regex_match(body, std::regex(R"(\|--\|--t[0-3])"))) << body;
  }
  // The main thread traces after all workers have ended and outside any tracer, so its line is
  // last and unindented.
  EXPECT_EQ(Body(lines.back()), "main");
}

// Counts how often it is written to a stream.
struct CountedPart {
  int* writes;
};
std::ostream& operator<<(std::ostream& out, const CountedPart& part) {
  // Counting goes through the pointer, so calls made on the temporary in the stream expression are
  // still seen.
  ++*part.writes;
  return out << "part";
}

TEST_F(TraceLogTest, NothingIsComposedForALevelThatIsOff) {
  InitTrace("Brackwen");
  StdoutCapture capture(CaptureFile());
  int writes = 0;
  // With DEBUG off the operator is never called, so nothing is formatted for a line that is not
  // written.
  TraceStream(DEBUG) << "hidden " << CountedPart{&writes} << std::endl;
  EXPECT_EQ(writes, 0);
  // std::hex stays in effect for the rest of the line, so 255 is written as "ff".
  TraceStream(INFO) << "shown " << CountedPart{&writes} << std::hex << 255 << std::endl;
  EXPECT_EQ(writes, 1);
  const std::vector<std::string> lines = Lines(capture.Stop());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Body(lines[0]), "shown partff");
}

// One thread switches a level on and off while others trace at it: each
// line is written whole or not at all, at the tracing thread's own depth,
// and the tracer of a name built at run time indents like any other.
TEST_F(TraceLogTest, LevelSwitchedFromAnotherThreadWhileOthersTrace) {
  InitTrace("TSP");
  SetTraceLevel(FUNCTIONPATH, false);
  StdoutCapture capture(CaptureFile());
  // Each worker counts down when it finishes, and the main thread keeps toggling until both are
  // done.
  std::atomic<int> running{2};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([t, &running] {
      for (int i = 0; i < 300; ++i) {
        FunctionTrace outer(std::string("Worker") + std::to_string(t) + "::Run()");
        TraceStream(DEBUG) << "t" << t << " message " << i << std::endl;
      }
      --running;
    });
  }
  // DEBUG is toggled as fast as possible while the workers trace, so switches land in the middle
  // of composing lines.
  for (bool on = true; running > 0; on = !on) SetTraceLevel(DEBUG, on);
  for (std::thread& thread : threads) thread.join();
  SetTraceLevel(DEBUG, false);
  TraceStream(DEBUG) << "hidden" << std::endl;
  const std::vector<std::string> lines = Lines(capture.Stop());
  // There is at most one line per message, and fewer when DEBUG was off at the time.
  EXPECT_LE(lines.size(), 2u * 300);
  for (const std::string& line : lines) {
    // A torn or interleaved line, a wrong depth or the later "hidden" line would fail this
    // pattern.
    EXPECT_TRUE(std::regex_match(Body(line), std::regex(R"(\|--t[01] message \d+)"))) << line;
  }
}

TEST_F(TraceLogTest, FirstInitialisationWritesEverySwitchBack) {
  // An operator's non-zero value reads as on and is normalised to 1.
  PresetSwitch("GUI", "DebugLevel_DEBUG", 7);
  InitTrace("GUI");

  platform::RegistryStore store;
  const std::string key = "Software\\Zentavrix\\log\\GUI";
  // ERROR, WARNING, INFO and FUNCTIONPATH default to on and DEBUG is on from the preset. Every
  // switch is stored back as a DWORD of 0 or 1.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"DebugLevel_ERROR", 1},        {"DebugLevel_WARNING", 1}, {"DebugLevel_INFO", 1},
      {"DebugLevel_DEBUG", 1},        {"DebugLevel_XML", 0},     {"DebugLevel_FUNCTIONPATH", 1},
      {"DebugLevel_REGISTRY", 0},     {"DebugLevel_TRANSLATOR", 0}, {"DebugLevel_TAPI", 0},
      {"TraceToFile", 0},
  };
  for (const auto& [name, number] : expected) {
    platform::RegistryValue value;
    ASSERT_EQ(store.GetValue(key, name, &value), platform::kErrorSuccess) << name;
    EXPECT_EQ(value.type, platform::RegistryValueType::Dword) << name;
    EXPECT_EQ(value.dword, number) << name;
  }
  platform::RegistryValue file;
  ASSERT_EQ(store.GetValue(key, "TraceFileName", &file), platform::kErrorSuccess);
  // The file name is the private folder followed by the trace name and ".log". It is both stored
  // under the key and returned by TraceFilePath.
  EXPECT_EQ(file.text, platform::PrivateFolder() + "GUI.log");
  EXPECT_EQ(TraceFilePath(), file.text);
  EXPECT_TRUE(IsTraceLevelOn(DEBUG));

  ASSERT_GE(g_debugOutput.size(), 1u);
  // The last debugger message names the key path and ends with "\r\n".
  EXPECT_EQ(g_debugOutput.back(), "InitTrace: GUI: RegPath: Software\\Zentavrix\\log\\GUI\r\n");
}

TEST_F(TraceLogTest, TraceToFileOffDeletesOldFileAndCreatesNone) {
  const std::filesystem::path file = platform::PrivateFolder() + "Brackwen.log";
  std::ofstream(file) << "from an earlier run\n";
  InitTrace("Brackwen");
  // When TraceToFile is off, the old file's deletion is the first debugger message.
  EXPECT_EQ(g_debugOutput.at(0), "InitTrace: Old trace file deleted");
  {
    StdoutCapture capture(CaptureFile());
    TraceStream(ERROR) << "to standard output only" << std::endl;
  }
  // The ERROR line went only to standard output, and no file was created again.
  EXPECT_FALSE(std::filesystem::exists(file));

  // A second initialisation finds nothing to delete and says nothing of it.
  g_debugOutput.clear();
  InitTrace("Brackwen");
  ASSERT_EQ(g_debugOutput.size(), 1u);
  // rfind from position 0 checks only that the message starts with this prefix.
  EXPECT_EQ(g_debugOutput[0].rfind("InitTrace: Brackwen: RegPath: ", 0), 0u);
}

TEST_F(TraceLogTest, TraceToFileOnAppendsLinesAndReinitialisationStartsAfresh) {
  PresetSwitch("Quorvanta", "TraceToFile", 1);
  InitTrace("Quorvanta");
  const std::filesystem::path file = TraceFilePath();
  {
    StdoutCapture capture(CaptureFile());
    TraceStream(INFO) << "first" << std::endl;
    TraceStream(DEBUG) << "filtered" << std::endl;
    TraceStream(WARNING) << "second" << std::endl;
    const std::string out = capture.Stop();
    // The file receives exactly what standard output received, with the same DEBUG filtering.
    EXPECT_EQ(ReadWholeFile(file), out);
  }
  std::vector<std::string> lines = Lines(ReadWholeFile(file));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[0]), "first");
  EXPECT_EQ(Body(lines[1]), "second");

  // Initialising again starts the file afresh, so only the line written after it remains.
  InitTrace("Quorvanta");
  {
    StdoutCapture capture(CaptureFile());
    TraceStream(INFO) << "after restart" << std::endl;
  }
  lines = Lines(ReadWholeFile(file));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Body(lines[0]), "after restart");
}

TEST_F(TraceLogTest, WithoutTemporaryFolderTheFileLandsInTheCurrentDirectory) {
  // A file where the temporary folder would be makes it undeterminable.
  std::ofstream(m_root.path() / "tmp") << "not a folder";
  // A file in place of the temporary folder makes PrivateFolder return an empty prefix.
  ASSERT_EQ(platform::PrivateFolder(), "");
  const std::filesystem::path work = m_root.path() / "work";
  std::filesystem::create_directory(work);
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working directory changes so that the relative "TSP.log" lands in the work folder.
  std::filesystem::current_path(work);

  PresetSwitch("TSP", "TraceToFile", 1);
  InitTrace("TSP");
  {
    StdoutCapture capture(CaptureFile());
    TraceStream(INFO) << "here" << std::endl;
  }
  // The directory is restored before any assertion, so a failing check cannot leave the process
  // elsewhere.
  std::filesystem::current_path(previous);
  EXPECT_EQ(TraceFilePath(), "TSP.log");
  const std::vector<std::string> lines = Lines(ReadWholeFile(work / "TSP.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Body(lines[0]), "here");
}

TEST_F(TraceLogTest, UnwritableTraceFileIsSkippedSilently) {
  PresetSwitch("Brackwen", "TraceToFile", 1);
  InitTrace("Brackwen");
  // A folder in place of the file cannot be opened for appending.
  std::filesystem::create_directory(TraceFilePath());
  StdoutCapture capture(CaptureFile());
  TraceStream(INFO) << "still on standard output" << std::endl;
  const std::vector<std::string> lines = Lines(capture.Stop());
  ASSERT_EQ(lines.size(), 1u);
  // Standard output still gets the line, and no error line is added.
  EXPECT_EQ(Body(lines[0]), "still on standard output");
}

TEST_F(TraceLogTest, ARedirectedOrForeignTraceFileReceivesNothing) {
  PresetSwitch("Quorvanta", "TraceToFile", 1);
  InitTrace("Quorvanta");
  const std::filesystem::path file = TraceFilePath();
  const std::filesystem::path victim = m_root.path() / "victim";
  std::ofstream(victim) << "";
  // The trace file's path is replaced by a symbolic link to another file.
  std::filesystem::create_symlink(victim, file);
  {
    StdoutCapture capture(CaptureFile());
    TraceStream(INFO) << "dialled 5550100" << std::endl;
  }
  // Nothing is written through the link to its target, and the link itself is left in place.
  EXPECT_EQ(ReadWholeFile(victim), "");
  EXPECT_TRUE(std::filesystem::is_symlink(file));

  // A file of another user in its place is refused too (needs the right to
  // give a file away). Initialising again starts without an open file.
  InitTrace("Quorvanta");
  std::ofstream(file) << "";
  // Giving a file to another user id needs privilege; without it, the rest of the test is skipped.
  if (::chown(file.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a file to another user";
  {
    StdoutCapture capture(CaptureFile());
    TraceStream(INFO) << "dialled 5550100" << std::endl;
  }
  // A trace file owned by another user receives no line.
  EXPECT_EQ(ReadWholeFile(file), "");
}

TEST_F(TraceLogTest, TraceFileAndItsFolderArePrivateWhateverTheUmask) {
  // With a umask of 0 nothing is masked, so the modes checked below must be set by the trace code
  // itself.
  const mode_t previous = ::umask(0);
  PresetSwitch("Brackwen", "TraceToFile", 1);
  InitTrace("Brackwen");
  {
    StdoutCapture capture(CaptureFile());
    TraceStream(INFO) << "first" << std::endl;
  }
  ::umask(previous);
  const std::filesystem::path file = TraceFilePath();
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
  // The file is readable and writable by its owner only, and its folder is 0700.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Kept below the system root, not in the machine's shared temporary folder.
  EXPECT_EQ(file.string().rfind(m_root.path().string(), 0), 0u) << file;

  // The file stays open between lines, yet one deleted meanwhile comes back.
  std::filesystem::remove(file);
  {
    StdoutCapture capture(CaptureFile());
    // This line makes the trace file exist again, so it is the only line in it.
    TraceStream(INFO) << "after deletion" << std::endl;
  }
  const std::vector<std::string> lines = Lines(ReadWholeFile(file));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Body(lines[0]), "after deletion");
}

}  // namespace
