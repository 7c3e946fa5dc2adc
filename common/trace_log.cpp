#include "common/trace_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <utility>

#include "common/config_store.h"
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

// The process-wide trace state. The switches are atomics because any thread
// tests them while InitTrace or SetTraceLevel may change them; the texts
// change only in InitTrace and are copied under the lock.
struct TraceState {
  std::atomic<bool> levels[kTraceLevelCount] = {true, true, true, false, false, true, false, false, false};
  std::atomic<bool> traceToFile{false};
  std::atomic<bool> initialised{false};
  std::atomic<DebugOutputHook> hook{nullptr};
  // A library's trace stays out of the standard output of the program that
  // loaded it, which carries that program's own results.
  std::atomic<bool> toStandardOutput{
      !platform::IsInSharedLibrary(reinterpret_cast<const void*>(&TraceCodeAnchor))};
  CTraceFile file;
  std::mutex textMutex;
  std::string name = "Zentavrix";
  std::string registryPath;
  std::string filePath = "software.log";
};

TraceState& State() {
  static TraceState* state = new TraceState;  // lives until the process ends, usable from atexit code
  return *state;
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
  if (State().toStandardOutput.load(std::memory_order_relaxed)) {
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

void SetUpTrace(const std::string& name, bool restartFile) {
  TraceState& state = State();
  const std::string registryPath = "Software\\Zentavrix\\log\\" + name;
  // Trace files carry phone messages and numbers: they live in a folder of
  // this user's own. Without one the file lands in the current directory.
  const std::string filePath = platform::PrivateFolder() + name + ".log";
  {
    std::lock_guard<std::mutex> lock(state.textMutex);
    state.name = name;
    state.registryPath = registryPath;
    state.filePath = filePath;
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
    registryPath = state.registryPath;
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
  return state.name;
}

std::string TraceFilePath() {
  TraceState& state = State();
  std::lock_guard<std::mutex> lock(state.textMutex);
  return state.filePath;
}

bool IsTraceToFileOn() {
  return State().traceToFile.load(std::memory_order_relaxed);
}

void AppendToTraceFile(const std::string& line) {
  State().file.Append(TraceFilePath(), line);
}

void SetTraceToStandardOutput(bool on) {
  State().toStandardOutput.store(on, std::memory_order_relaxed);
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
