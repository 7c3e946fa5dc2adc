// The service console's command reader: the input is what the operator
// types on standard input, read by RunCommandConsole() until its end. The
// telephony side is the service's own layer without a telephony runtime
// (never started, so it has no open line and every piece of work runs on
// the calling thread; call actions and requests are queued and dropped with
// it); the configuration has two lines, so the listings have something to
// show. Commands that save write into the run's own system root.
//
// Oracle: the console returns at the end of the input, having printed its
// banner, and every command's answer ends with its line end before the next
// prompt.
//
// Seeds: the command lines of the console's tests: every command with good
// and bad arguments, unknown words, several commands on one line and across
// lines, and the ends "exit", "quit" and "shutdown".
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "common/trace_log.h"
#include "service/console/command_console.h"
#include "service/console/console_text.h"
#include "service/records/server_configuration_store.h"
#include "support/quiet_trace.h"
#include "support/temporary_root.h"

namespace {

bool g_levels[kTraceLevelCount];

void RememberTraceLevels() {
  for (int level = 0; level < kTraceLevelCount; ++level) g_levels[level] = IsTraceLevelOn(level);
}

// "set debuglevel" switches the process's trace levels: put them back, so
// every input starts from the same ones.
void RestoreTraceLevels() {
  for (int level = 0; level < kTraceLevelCount; ++level) SetTraceLevel(level, g_levels[level]);
}

void AddLine(CServerConfigurationStore& store, const std::string& name) {
  auto lock = store.lock();
  store.configuration().registerAddress(name).AddressName.set(name);
}

// Whether `text` is the banner and then prompts, each followed by nothing
// or by an answer ending in CR LF (or by the clearing of the screen, which
// leaves the cursor at the start of a line), the last prompt followed by
// nothing (the input ended there). No answer begins with ">", so a prompt is
// a ">" at the start of the text, after another prompt or after a line end.
bool AnswersEndTheirLines(std::string_view text) {
  const std::string banner = std::string(kConsoleLineEnd) + "Kestavon" + std::string(kConsoleLineEnd);
  const std::string lineEndAndPrompt = std::string(kConsoleLineEnd) + '>';
  if (!text.starts_with(banner)) return false;
  text.remove_prefix(banner.size());
  for (;;) {
    if (!text.starts_with('>')) return false;
    text.remove_prefix(1);
    if (text.empty()) return true;
    if (text.starts_with(kClearScreen)) text.remove_prefix(kClearScreen.size());
    if (text.starts_with('>')) continue;
    const std::size_t end = text.find(lineEndAndPrompt);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + kConsoleLineEnd.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietTrace();
  fuzzsupport::UseTemporaryRoot();
  RememberTraceLevels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CServerConfigurationStore store;
  AddLine(store, "Test Line 0");
  AddLine(store, "Test Line 1 – Süd");
  ConsoleTapiLayer layer(nullptr, store);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  RunCommandConsole(layer, in, out);
  RestoreTraceLevels();

  const std::string text = out.str();
  if (!AnswersEndTheirLines(text)) __builtin_trap();
  return 0;
}
