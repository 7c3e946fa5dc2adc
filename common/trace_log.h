#pragma once

#include <optional>
#include <ostream>
#include <sstream>
#include <string>

// The diagnostic trace every deliverable writes. A message is composed on a
// short-lived TraceStream and written when the stream ends:
//
//   TraceStream(INFO) << "Connected to " << host << std::endl;
//
// Written lines read "hh:mm:ss [thread] name |--text": the time, the kernel
// thread id in lower-case hex, the trace name and the calling thread's
// function nesting depth. They go to the debugger output, to standard output
// (see SetTraceToStandardOutput) and, when "TraceToFile" is on, appended to
// the trace file (see common/trace_file.h). Which levels are
// written is configured per trace name below the registry key
// Software\Zentavrix\log\<name>. Any thread may trace at any time; the trace
// never fails its caller.

// Debug levels. A level above TAPI is never filtered.
enum DebugLevel : int {
  ERROR = 0,
  WARNING = 1,
  INFO = 2,
  DEBUG = 3,
  XML = 4,
  FUNCTIONPATH = 5,
  REGISTRY = 6,
  TRANSLATOR = 7,
  TAPI = 8,
};

// Number of levels that carry an on/off flag (ERROR to TAPI).
inline constexpr int kTraceLevelCount = 9;

// Initialises the trace under `name` ("Quorvanta", "Brackwen", ...): sets the
// trace file to <private folder><name>.log (platform::PrivateFolder; the
// current folder when there is none) and deletes it, creates the
// registry key Software\Zentavrix\log\<name>, reads the level switches and
// "TraceToFile" from it and writes them all back so operators find every
// switch there. May be called again; each call repeats all of it.
void InitTrace(const std::string& name);

// As InitTrace, but goes on writing the trace file of `name` where it is,
// for a module loaded by a process whose trace already began.
void ContinueTrace(const std::string& name);

// Writes the nine level switches and "TraceToFile" as they are now to the
// trace's registry key, as InitTrace does, so they hold at the next start.
// Does nothing before InitTrace.
void SaveTraceSwitches();

// Switches one level on or off at run time (levels ERROR to TAPI; others are
// ignored). Safe from any thread.
void SetTraceLevel(int level, bool on);

// Whether a message at `level` is written now.
bool IsTraceLevelOn(int level);

// Whether the trace has been initialised by InitTrace.
bool IsTraceInitialised();

// Name the trace writes under ("Zentavrix" until initialised).
std::string TraceName();

// The trace file path ("software.log" until initialised).
std::string TraceFilePath();

// Whether lines are appended to the trace file.
bool IsTraceToFileOn();

// Appends one line to the trace file (the work of CUtils::WriteToFile).
void AppendToTraceFile(const std::string& line);

// Whether lines are also written to standard output. On by default in a
// program; off for the trace of a shared library (a provider loaded by a
// program), whose host keeps its standard output to itself. Programs whose
// standard output carries their results (the command-line tools) switch
// it off at start. Safe from any thread.
void SetTraceToStandardOutput(bool on);

// Sends a text to the debugger output. On this system that is standard error
// when ZENTAVRIX_DEBUG_OUTPUT=1 is set at the first use, else nowhere, unless
// a hook is installed.
void OutputDebugText(const std::string& text);

// Receives every debugger-output text instead of the default destination;
// nullptr restores the default. For tests and diagnostics tools; install it
// before other threads trace.
using DebugOutputHook = void (*)(const std::string& text);
void SetDebugOutputHook(DebugOutputHook hook);

// Collects one message at a level and writes it when it is destroyed.
// Callers end every message with std::endl. The level is looked at once, when
// the stream is made: at a level that is off nothing is composed, so such a
// message costs a flag test per insertion. Must live in one scope on one
// thread.
class TraceStream {
 public:
  explicit TraceStream(int level) : m_level(level) {
    if (IsTraceLevelOn(level)) m_text.emplace();
  }
  ~TraceStream() {
    if (m_text) Emit();
  }
  TraceStream(const TraceStream&) = delete;
  TraceStream& operator=(const TraceStream&) = delete;

  // Whatever a std::ostream takes, formatted as a std::ostringstream would.
  template <typename T>
  TraceStream& operator<<(const T& value) {
    if (m_text) *m_text << value;
    return *this;
  }
  // Manipulators such as std::endl and std::hex.
  TraceStream& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    if (m_text) manipulator(*m_text);
    return *this;
  }
  TraceStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    if (m_text) manipulator(*m_text);
    return *this;
  }

 private:
  // Writes the composed text; never throws.
  void Emit() noexcept;

  int m_level;
  std::optional<std::ostringstream> m_text;  // made only when the level is on
};

// Writes ">name >> ENTER" on construction and "<name << DONE" at scope end,
// and makes the lines written in between one "|--" deeper on this thread,
// whether its own level is on or not. `name` is "Class::Method()" or
// "function()"; the level is FUNCTIONPATH, or REGISTRY for the registry
// functions. Must live in one scope on one thread. A tracer at a level that
// is off composes nothing.
class FunctionTrace {
 public:
  // `name` must outlive the tracer, as a string literal does; it is not copied.
  [[nodiscard]] explicit FunctionTrace(const char* name, int level = FUNCTIONPATH);
  // For a name built at run time; the tracer keeps its own copy.
  [[nodiscard]] explicit FunctionTrace(std::string name, int level = FUNCTIONPATH);
  ~FunctionTrace();
  FunctionTrace(const FunctionTrace&) = delete;
  FunctionTrace& operator=(const FunctionTrace&) = delete;

 private:
  void Enter();

  std::string m_ownedName;  // empty unless the name was built at run time
  const char* m_name;       // the literal, or m_ownedName's text
  int m_level;
};
