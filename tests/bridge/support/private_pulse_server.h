#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

// A private PulseAudio daemon for the sound tests, in its own runtime
// folder with its own configuration: a null sink "call_sink" whose monitor
// the test records, and as the default source the monitor of a second null
// sink that a 1 kHz sine plays into (the sine source module delivers in
// blocks of seconds, a microphone does not). It can be
// killed and started again on the same socket, as a desktop's server that
// crashes and comes back. Stopped when destroyed.
class PrivatePulseServer {
 public:
  static constexpr const char* kSink = "call_sink";
  static constexpr const char* kToneSource = "mic.monitor";

  PrivatePulseServer();
  ~PrivatePulseServer();
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  // Starts the daemon and waits until it takes clients; false on failure.
  bool Start();
  // Kills it at once (SIGKILL), as a crash.
  void Kill();
  // "unix:<folder>/native", the server to name to libpulse.
  std::string server() const { return "unix:" + (m_folder / "native").string(); }

  // Records `ms` milliseconds of the sink's monitor at `rate`, mono.
  std::vector<int16_t> RecordSink(int rate, int ms) const;
  // pactl with these arguments against this server; its output.
  std::string Pactl(const std::vector<std::string>& args) const;

 private:
  std::filesystem::path m_folder;
  testsupport::StartedProgram m_daemon;
  bool m_running = false;
};

// The power of `frequency` in `samples` relative to their whole power
// (Goertzel): near 1 for a clean tone of that frequency.
double ToneShare(const std::vector<int16_t>& samples, int rate, double frequency);
// The share of 20 ms blocks of `samples` that hold a clean tone of
// `frequency` (ToneShare above 0.8): a glitch spoils a block or two, not
// the whole recording.
double ToneBlocks(const std::vector<int16_t>& samples, int rate, double frequency);
// The root mean square of the samples.
double Rms(const std::vector<int16_t>& samples);
