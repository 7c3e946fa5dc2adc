#include "common/trace_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "common/config_store.h"
#include "common/fixed_text.h"
#include "common/trace_file.h"
#include "common/utils.h"
#include "platform/module_path.h"
#include "platform/private_folder.h"

namespace {

constexpr const char* kLevelValueNames[kTraceLevelCount] = {
    "DebugLevel_ERROR",        "DebugLevel_WARNING",  "DebugLevel_INFO",
    "DebugLevel_DEBUG",        "DebugLevel_XML",      "DebugLevel_FUNCTIONPATH",
    "DebugLevel_REGISTRY",     "DebugLevel_TRANSLATOR", "DebugLevel_TAPI",
};
constexpr bool kLevelDefaults[kTraceLevelCount] = {true, true, true, false, false, true, false, false, false};
constexpr const char* kTraceToFileValueName = "TraceToFile";

// Tells where this copy of the trace code was linked in: a function of
// internal linkage, which the dynamic linker never binds to another copy.
void TraceCodeAnchor() {}

// The trace state of this copy of the trace code: one per program, and one
// per module that links its own copy. The switches are atomics because any
// thread tests them while InitTrace or SetTraceLevel may change them; the
// texts change only in InitTrace and are copied under the lock.
//
// It lives in static storage, initialised before any code runs and never
// destroyed, so static destructors and atexit code can still trace; and it
// holds nothing on the heap, so a module that is unloaded leaves nothing
// behind (its trace file is closed on the way out, below).
struct TraceState {
  std::atomic<bool> levels[kTraceLevelCount] = {true, true, true, false, false, true, false, false, false};
  std::atomic<bool> traceToFile{false};
  std::atomic<bool> initialised{false};
  std::atomic<DebugOutputHook> hook{nullptr};
  // -1 until SetTraceToStandardOutput: then the default of where the code runs.
  std::atomic<int> toStandardOutput{-1};
  CTraceFile file;
  std::mutex textMutex;
  FixedText<256> name;
  FixedText<512> registryPath;
  FixedText<PATH_MAX> filePath;

  constexpr TraceState() {
    name.Assign("Zentavrix");
    filePath.Assign("software.log");
  }
};
static_assert(std::is_trivially_destructible_v<TraceState>, "the trace must outlive every static destructor");

TraceState& State() {
  constinit static TraceState state;
  return state;
}

// A library's trace stays out of the standard output of the program that
// loaded it, which carries that program's own results.
bool ToStandardOutput() {
  const int setting = State().toStandardOutput.load(std::memory_order_relaxed);
  if (setting >= 0) return setting != 0;
  static const bool inProgram = !platform::IsInSharedLibrary(reinterpret_cast<const void*>(&TraceCodeAnchor));
  return inProgram;
}

// Runs when a module holding this copy is unloaded (and at the end of a
// program): without it every load of a module tracing to a file would keep
// one descriptor open for good. Priority 101 (first among constructors)
// makes it the last destructor, after the module's other destructors and
// static objects, which may still trace; a line traced later still would
// open the file again.
__attribute__((destructor(101))) void CloseTraceFileOnUnload() {
  State().file.Close();
}

// Nesting depth of function tracers on this thread; a new thread starts at 0.
thread_local int t_depth = 0;

bool DebugOutputToStandardError() {
  static const bool enabled = [] {
    const char* value = std::getenv("ZENTAVRIX_DEBUG_OUTPUT");
    return value != nullptr && std::string(value) == "1";
  }();
  return enabled;
}

std::string ComposeLine(const std::string& prefixed) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char head[64];
  std::snprintf(head, sizeof head, "%02i:%02i:%02i [%lx] ", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<unsigned long>(::syscall(SYS_gettid)));
  std::string line = head;
  line += TraceName();
  line += ' ';
  line += prefixed;
  return line;
}

void WriteLine(const std::string& line) {
  OutputDebugText(line);
  if (ToStandardOutput()) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (State().traceToFile.load(std::memory_order_relaxed)) {
    try {
      CUtils::WriteToFile(line);
    } catch (const std::exception&) {
      OutputDebugText(TraceName() + ": CUtils::WriteToFile(): ERROR WRITING LOGFILE");
    }
  }
}

// Indents by this thread's depth and writes. The level is tested again: it
// may have been switched off while the message was being composed.
void EmitTrace(int level, const std::string& text) {
  if (!IsTraceLevelOn(level)) return;
  std::string prefixed;
  prefixed.reserve(static_cast<size_t>(t_depth > 0 ? t_depth : 0) * 3 + text.size());
  for (int i = 0; i < t_depth; ++i) prefixed += "|--";
  prefixed += text;
  WriteLine(ComposeLine(prefixed));
}

}  // namespace

namespace {

void SetUpTrace(const std::string& givenName, bool restartFile) {
  TraceState& state = State();
  // Names are the deliverables' own; one too long for the state is cut
  // here, so the key, the file and the lines all use the same name.
  const std::string name = givenName.substr(0, state.name.Capacity());
  const std::string registryPath = "Software\\Zentavrix\\log\\" + name;
  // Trace files carry phone messages and numbers: they live in a folder of
  // this user's own. Without one the file lands in the current directory.
  const std::string filePath = platform::PrivateFolder() + name + ".log";
  {
    std::lock_guard<std::mutex> lock(state.textMutex);
    state.name.Assign(name);
    state.registryPath.Assign(registryPath);
    // A path cut short would name another file: none is written then.
    if (!state.filePath.Assign(filePath)) state.filePath.Clear();
  }

  state.file.Close();
  if (restartFile && std::remove(filePath.c_str()) == 0) OutputDebugText("InitTrace: Old trace file deleted");

  createRegistryKey("Software", "Zentavrix");
  createRegistryKey("Software\\Zentavrix", "log");
  createRegistryKey("Software\\Zentavrix\\log", name);

  CUtils::WriteConfigString(registryPath, "TraceFileName", filePath);

  OutputDebugText("InitTrace: " + name + ": RegPath: " + registryPath + "\r\n");

  for (int i = 0; i < kTraceLevelCount; ++i) {
    const bool on = CUtils::ReadConfigDWORD(registryPath, kLevelValueNames[i], kLevelDefaults[i] ? 1 : 0) != 0;
    state.levels[i].store(on, std::memory_order_relaxed);
  }
  const bool toFile = CUtils::ReadConfigDWORD(registryPath, kTraceToFileValueName, 0) != 0;
  state.traceToFile.store(toFile, std::memory_order_relaxed);

  SaveTraceSwitches();

  state.initialised.store(true, std::memory_order_release);
}

}  // namespace

void InitTrace(const std::string& name) {
  SetUpTrace(name, true);
}

void ContinueTrace(const std::string& name) {
  SetUpTrace(name, false);
}

void SaveTraceSwitches() {
  TraceState& state = State();
  std::string registryPath;
  {
    std::lock_guard<std::mutex> lock(state.textMutex);
    registryPath = state.registryPath.Str();
  }
  if (registryPath.empty()) return;
  for (int i = 0; i < kTraceLevelCount; ++i) {
    CUtils::WriteConfigDWORD(registryPath, kLevelValueNames[i], state.levels[i].load() ? 1 : 0);
  }
  CUtils::WriteConfigDWORD(registryPath, kTraceToFileValueName, state.traceToFile.load() ? 1 : 0);
}

void SetTraceLevel(int level, bool on) {
  if (level < 0 || level >= kTraceLevelCount) return;
  State().levels[level].store(on, std::memory_order_relaxed);
}

bool IsTraceLevelOn(int level) {
  if (level < 0 || level >= kTraceLevelCount) return true;
  return State().levels[level].load(std::memory_order_relaxed);
}

bool IsTraceInitialised() { return State().initialised.load(std::memory_order_acquire); }

std::string TraceName() {
  TraceState& state = State();
  std::lock_guard<std::mutex> lock(state.textMutex);
  return state.name.Str();
}

std::string TraceFilePath() {
  TraceState& state = State();
  std::lock_guard<std::mutex> lock(state.textMutex);
  return state.filePath.Str();
}

bool IsTraceToFileOn() {
  return State().traceToFile.load(std::memory_order_relaxed);
}

void AppendToTraceFile(const std::string& line) {
  State().file.Append(TraceFilePath(), line);
}

void SetTraceToStandardOutput(bool on) {
  State().toStandardOutput.store(on ? 1 : 0, std::memory_order_relaxed);
}

void OutputDebugText(const std::string& text) {
  if (DebugOutputHook hook = State().hook.load(std::memory_order_acquire)) {
    hook(text);
    return;
  }
  if (DebugOutputToStandardError()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  }
}

void SetDebugOutputHook(DebugOutputHook hook) { State().hook.store(hook, std::memory_order_release); }

void TraceStream::Emit() noexcept {
  try {
    EmitTrace(m_level, m_text->str());
  } catch (...) {
    // The trace never fails its caller, not even when memory runs out.
  }
}

FunctionTrace::FunctionTrace(const char* name, int level) : m_name(name), m_level(level) { Enter(); }

FunctionTrace::FunctionTrace(std::string name, int level)
    : m_ownedName(std::move(name)), m_name(m_ownedName.c_str()), m_level(level) {
  Enter();
}

// The depth counts every tracer, so the lines of levels that are on stay
// indented right while this one's level is off.
void FunctionTrace::Enter() {
  TraceStream(m_level) << ">" << m_name << " >> ENTER" << std::endl;
  ++t_depth;
}

FunctionTrace::~FunctionTrace() {
  --t_depth;
  TraceStream(m_level) << "<" << m_name << " << DONE" << std::endl;
}
