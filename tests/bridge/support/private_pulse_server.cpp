/*
 * Runs a PulseAudio daemon from a fresh temporary folder, configured by a default.pa written at
 * construction. RecordSink reads the call sink's monitor through libpulse-simple, and Pactl runs
 * pactl against the same server. ToneShare, ToneBlocks and Rms measure the captured samples. Start
 * waits until the daemon's unix socket accepts a connection; the destructor stops the daemon and
 * removes the folder.
 */
#include "private_pulse_server.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <numbers>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

bool TakesClients(const std::filesystem::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path is cut to fit, and the zeroed struct leaves the last byte of sun_path as the
  // terminator.
  socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PrivatePulseServer::PrivatePulseServer() {
  char pattern[] = "/tmp/zx-pulse-XXXXXX";
  // mkdtemp replaces XXXXXX in place with a unique suffix and creates the folder.
  m_folder = ::mkdtemp(pattern);
  std::ofstream config(m_folder / "default.pa");
  config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << (m_folder / "native").string()
         << "\n"
         << "load-module module-null-sink sink_name=" << kSink << " rate=16000 channels=1\n"
         << "load-module module-null-sink sink_name=mic rate=16000 channels=1\n"
         << "load-module module-sine sink=mic frequency=1000\n"
         << "set-default-sink " << kSink << "\nset-default-source " << kToneSource << "\n";
}

PrivatePulseServer::~PrivatePulseServer() {
  Kill();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

bool PrivatePulseServer::Start() {
  testsupport::ProgramOptions options;
  const std::string folder = m_folder.string();
  // Home, runtime and state paths all point at the private folder, so the daemon's files land
  // there.
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"}) {
    options.environment[name] = folder;
  }
  options.environment["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
  options.environment["DISPLAY"] = std::nullopt;
  options.workingDirectory = m_folder;
  options.timeout = std::chrono::minutes(5);
  // A socket file left by a killed daemon is removed before the new daemon creates one on the same
  // path.
  std::filesystem::remove(m_folder / "native");
  if (!m_daemon.Start("pulseaudio",
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                       "-F", (m_folder / "default.pa").string(), "--log-target=stderr"},
                      options)) {
    return false;
  }
  // Set as soon as the process exists, so Kill still stops it when the wait below times out.
  m_running = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (TakesClients(m_folder / "native")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void PrivatePulseServer::Kill() {
  if (!m_running) return;
  ::kill(m_daemon.pid(), SIGKILL);
  m_daemon.Finish();
  m_running = false;
}

std::vector<int16_t> PrivatePulseServer::RecordSink(int rate, int ms) const {
  const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<uint32_t>(rate), 1};
  const std::string device = std::string(kSink) + ".monitor";
  const std::string address = server();
  int error = 0;
  pa_simple* simple = pa_simple_new(address.c_str(), "sound-test", PA_STREAM_RECORD, device.c_str(), "monitor", &spec,
                                    nullptr, nullptr, &error);
  if (!simple) return {};
  // The vector holds rate × ms / 1000 samples, for example 16000 × 500 / 1000 = 8000. The read
  // blocks until all have arrived, and a failed read yields an empty vector.
  std::vector<int16_t> samples(static_cast<size_t>(rate) * static_cast<size_t>(ms) / 1000);
  if (pa_simple_read(simple, samples.data(), samples.size() * sizeof(int16_t), &error) < 0) samples.clear();
  pa_simple_free(simple);
  return samples;
}

std::string PrivatePulseServer::Pactl(const std::vector<std::string>& args) const {
  testsupport::ProgramOptions options;
  options.environment["PULSE_SERVER"] = server();
  options.timeout = std::chrono::seconds(20);
  return testsupport::RunProgram("pactl", args, options).out;
}

double ToneShare(const std::vector<int16_t>& samples, int rate, double frequency) {
  if (samples.empty()) return 0;
  // Goertzel recurrence; at 1000 Hz and rate 16000 the coefficient is 2·cos(π/8) ≈ 1.848.
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double s1 = 0, s2 = 0, total = 0;
  for (int16_t sample : samples) {
    const double s0 = sample + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
    total += static_cast<double>(sample) * sample;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;  // |X(f)|^2
  // Silence gives a total of zero and a share of 0 rather than a division by zero.
  if (total == 0) return 0;
  // A pure tone of N samples has |X|^2 = N^2 A^2 / 4 and total N A^2 / 2.
  return power / (total * static_cast<double>(samples.size()) / 2);
}

double ToneBlocks(const std::vector<int16_t>& samples, int rate, double frequency) {
  // rate / 50 samples is 20 ms, for example 320 at 16000. A trailing partial block is ignored, so
  // input shorter than one block gives 0.
  const size_t block = static_cast<size_t>(rate) / 50;
  size_t blocks = 0;
  size_t clean = 0;
  for (size_t at = 0; at + block <= samples.size(); at += block, ++blocks) {
    const std::vector<int16_t> part(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                    samples.begin() + static_cast<std::ptrdiff_t>(at + block));
    // For example, 1 s at 16000 makes 50 blocks, and 45 clean ones return 0.9.
    if (ToneShare(part, rate, frequency) > 0.8) ++clean;
  }
  return blocks == 0 ? 0 : static_cast<double>(clean) / static_cast<double>(blocks);
}

double Rms(const std::vector<int16_t>& samples) {
  // Empty input gives 0 instead of dividing by zero.
  if (samples.empty()) return 0;
  double total = 0;
  for (int16_t sample : samples) total += static_cast<double>(sample) * sample;
  return std::sqrt(total / static_cast<double>(samples.size()));
}
