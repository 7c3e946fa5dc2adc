// The audio gateway's bytes as the bridge's hands-free engine takes them
// from the RFCOMM stream (HandsFreeAtEngine::Received, which the engine's
// reader calls with every read): cut into lines by the 512-byte line
// reader, read by the result parsers (+BRSF, +CIND=? lists and values,
// +CIEV, +CLIP, +COPS, RING, OK, ERROR) and acted on by the service-level
// state machine, which answers on a socket pair that the target drains.
// Once connected, the user's commands are queued (manufacturer, model,
// dial, answer, hang up), so their answers are read too. The reply timer
// never fires: no event loop runs.
//
// Seeds: whole gateway dialogues as a phone answers the engine's commands
// (service level with and without call hold, operator, caller
// identification, ringing, calls set up and ended, battery, roaming,
// refused commands), and lines past the line bound, odd indicator indexes,
// unbalanced quotes and parentheses.
//
// Oracles: the same bytes in one piece and in pieces give the same lines,
// none empty, longer than the bound or holding a line end, and make the
// engine report the same events and send the same commands.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>

#include "bridge/bluetooth/at/at_line_reader.h"
#include "bridge/bluetooth/at/hands_free_at_engine.h"
#include "bridge/bluetooth/hands_free_events.h"
#include "support/quiet_trace.h"
#include "support/random_splits.h"
#include "tests/bridge/support/hands_free_event_lines.h"

namespace {

// The engine reads at most this much at a time.
constexpr std::size_t kReadSize = 1024;

class Recorder : public HandsFreeEventLines<IHandsFreeEvents> {
 public:
  using HandsFreeEventLines::Add;
};

std::vector<std::string> Lines(const std::vector<std::string_view>& pieces) {
  AtLineReader reader;
  std::vector<std::string> lines;
  for (const std::string_view piece : pieces) {
    reader.Feed(piece, [&lines](const std::string& line) { lines.push_back(line); });
  }
  return lines;
}

void Drain(int fd, std::string* sent) {
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) sent->append(buffer, static_cast<std::size_t>(got));
}

// What the engine reports and sends, fed `pieces` after starting the
// service-level connection.
std::vector<std::string> Dialogue(const std::vector<std::string_view>& pieces) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) __builtin_trap();
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  Recorder recorder;
  std::string sent;
  {
    HandsFreeAtEngine engine(ends[0], &recorder);
    // Once connected, the user asks for everything the bridge offers.
    engine.Start(
        [&recorder, &engine](int result) {
          recorder.Add("connected " + std::to_string(result));
          if (result != 0) return;
          for (const int queued : {engine.RequestManufacturer(), engine.RequestModel(), engine.Dial("0301234"),
                                   engine.Answer(), engine.HangUp()}) {
            recorder.Add("queued " + std::to_string(queued));
          }
        },
        [&recorder] { recorder.Add("closed"); });
    for (const std::string_view piece : pieces) {
      engine.Received(piece);
      Drain(ends[1], &sent);
    }
    Drain(ends[1], &sent);
    recorder.Add("commands " + sent);
  }
  ::close(ends[1]);
  return recorder.lines();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::QuietTrace();
  // The engine's socket notifiers and timer belong to this thread's loop.
  static QCoreApplication* application = new QCoreApplication(*argc, *argv);
  (void)application;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> pieces = fuzzsupport::RandomSplits(stream, kReadSize);

  const std::vector<std::string> lines = Lines({stream});
  if (Lines(pieces) != lines) __builtin_trap();
  for (const std::string& line : lines) {
    if (line.empty() || line.size() > AtLineReader::kMaxLineBytes || line.find_first_of("\r\n") != std::string::npos) {
      __builtin_trap();
    }
  }
  if (Dialogue({stream}) != Dialogue(pieces)) __builtin_trap();
  return 0;
}
