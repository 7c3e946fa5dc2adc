// A call at real-time pace through the whole sound path: a phone played on
// a socket pair, the bridge's audio link, codec and jitter buffers, and a
// private PulseAudio daemon, both ways. Prints the bridge's CPU share
// against a baseline of the same call with the sound dropped (the phone
// and the link alone), the added latency each way (jitter buffer plus what
// the server holds) at p50/p99, and underruns, overflows and drift
// corrections after the run.
//   call_sound_bench [seconds per codec, default 60]
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio_gateway_sim.h"
#include "bridge/bluetooth/hands_free_connection.h"
#include "event_recorder.h"
#include "phone_audio.h"
#include "private_pulse_server.h"
#include "qt_application.h"
#include "sco_socket_stand_in.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPhone = "AA:BB:CC:DD:EE:01";

// Sums user and system CPU time of the whole process, so every thread of the bridge and of the
// simulated phone counts. For example, 1.2 s user plus 0.3 s system gives 1.5.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes the vector by value, so sorting leaves the caller's samples alone. The index is floor(p·n)
// capped at n−1: with 100 samples, p 0.5 picks index 50 and p 0.99 index 99, the largest. An empty
// set gives -1, which the report prints as is.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Results of one call: its CPU share, the added-latency samples each way, and the jitter buffers'
// counters as differences over the measured span.
struct Run {
  double cpuPercent = 0;
  std::vector<double> playbackMs;
  std::vector<double> recordMs;
  JitterBuffer::Figures playback;
  JitterBuffer::Figures record;
};

// One call of `seconds` with `codec`; with `sound` false the link drops the
// sound (the baseline).
bool Call(PrivatePulseServer& server, bool wideband, bool sound, int seconds, Run* run) {
  // Everything here lives for this one call, so each run starts with fresh sockets, connection and
  // recorder.
  ScoSocketStandIn sockets;
  EventRecorder events;
  HandsFreeConnection connection(&sockets);
  connection.SetEvents(&events);
  connection.SetAudioEnds(QString(), QString::fromLatin1(kPhone));
  if (sound) connection.EnableSound(SoundDevices{server.server(), "", ""}, "Bench");
  int fds[2];
  // One end of the pair goes to the connection and the other to the simulated gateway.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  AudioGatewaySim gateway(fds[1], 0x20 | 0x200);
  connection.Begin(fds[0]);
  // Nothing is sent until the recorder has seen the connection come up.
  if (!events.WaitFor("connect 0")) return false;
  if (wideband) {
    // For wideband the gateway sends a codec selection line, and the call goes on only once the
    // link reports mSBC within 5 s.
    gateway.SendLine("+BCS: 2");
    if (!RunUntil([&] { return connection.Audio()->Codec() == VoiceCodecId::kMsbc; }, 5s)) return false;
  }
  // The phone is created after the codec is settled and is told whether the call is wideband.
  PhoneAudio phone(sockets.PhoneOpens(QString::fromLatin1(kPhone)), wideband);
  if (sound) {
    if (!RunUntil([&] { return events.Has("sound up"); }, 10s)) return false;
    CallSound* call = connection.Audio()->Sound();
    // Past the null sink's start-up block.
    if (!RunUntil([&] { return call->Playback().Pulled >= static_cast<uint64_t>(call->SampleRate()); }, 20s)) {
      return false;
    }
  } else {
    // The baseline has no sound start-up to wait for, so it talks for one second before the
    // measured span instead.
    phone.Talk(1s);
  }
  // Counters at the start of the measured span. They are subtracted at the end, so start-up
  // underruns and corrections are not reported; the baseline keeps empty figures.
  const JitterBuffer::Figures playStart = sound ? connection.Audio()->Sound()->Playback() : JitterBuffer::Figures{};
  const JitterBuffer::Figures recordStart = sound ? connection.Audio()->Sound()->Record() : JitterBuffer::Figures{};
  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  // Every 20 ms this adds one sample each way while the sound path exists: buffered samples turned
  // into milliseconds plus what the server holds. For example, 320 samples at 16000 Hz are 20 ms,
  // and with 15000 µs at the server the sample is 35 ms. A negative server figure is skipped.
  QTimer sampler;
  sampler.start(20);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    CallSound* call = sound ? connection.Audio()->Sound() : nullptr;
    if (!call) return;
    const auto server = call->ServerLatency();
    const double rate = call->SampleRate();
    if (server.PlaybackUsec >= 0) {
      run->playbackMs.push_back(static_cast<double>(call->Playback().Fill) * 1000 / rate + server.PlaybackUsec / 1000.0);
    }
    if (server.RecordUsec >= 0) {
      run->recordMs.push_back(static_cast<double>(call->Record().Fill) * 1000 / rate + server.RecordUsec / 1000.0);
    }
  });
  phone.Talk(std::chrono::seconds(seconds));
  // The CPU share is process CPU time over wall time for the span, so 0.6 s of CPU during 60 s is
  // 1 %.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run->cpuPercent = (CpuSeconds() - cpuStart) * 100 / wall;
  if (sound) {
    auto play = connection.Audio()->Sound()->Playback();
    auto record = connection.Audio()->Sound()->Record();
    // Only the counters become differences; Fill stays the end value, the samples still waiting.
    play.Underruns -= playStart.Underruns;
    play.Overflows -= playStart.Overflows;
    play.Corrections -= playStart.Corrections;
    record.Underruns -= recordStart.Underruns;
    record.Overflows -= recordStart.Overflows;
    record.Corrections -= recordStart.Corrections;
    run->playback = play;
    run->record = record;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number, or is not positive, becomes 1 second.
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  EnsureQtApplication();
  PrivatePulseServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "pulseaudio could not be started\n");
    return 1;
  }
  // Each codec gets its own baseline and measured call on the same daemon, narrowband first.
  for (bool wideband : {false, true}) {
    const char* name = wideband ? "mSBC 16 kHz" : "CVSD 8 kHz";
    Run baseline;
    Run measured;
    // The baseline runs at most 10 s and the measured call the full time. Both give a share per
    // wall second, so the two compare despite the different lengths.
    if (!Call(server, wideband, false, std::min(seconds, 10), &baseline) ||
        !Call(server, wideband, true, seconds, &measured)) {
      std::fprintf(stderr, "%s: the call did not stand\n", name);
      return 1;
    }
    std::printf("%s, %d s at real-time pace:\n", name, seconds);
    // The sound's own cost is the measured share minus the baseline share.
    std::printf("  CPU: %.2f %% of one core with sound, %.2f %% baseline (phone and link alone): %.2f %% for the "
                "sound (goal < 3 %%)\n",
                measured.cpuPercent, baseline.cpuPercent, measured.cpuPercent - baseline.cpuPercent);
    std::printf("  added latency phone->desktop: p50 %.1f ms, p99 %.1f ms (goal p99 < 60 ms)\n",
                Percentile(measured.playbackMs, 0.5), Percentile(measured.playbackMs, 0.99));
    std::printf("  added latency desktop->phone: p50 %.1f ms, p99 %.1f ms (goal p99 < 60 ms)\n",
                Percentile(measured.recordMs, 0.5), Percentile(measured.recordMs, 0.99));
    std::printf("  playback: %llu underruns, %llu samples overflowed, %lld samples corrected, %zu waiting\n",
                static_cast<unsigned long long>(measured.playback.Underruns),
                static_cast<unsigned long long>(measured.playback.Overflows),
                static_cast<long long>(measured.playback.Corrections), measured.playback.Fill);
    std::printf("  record:   %llu underruns, %llu samples overflowed, %lld samples corrected, %zu waiting\n",
                static_cast<unsigned long long>(measured.record.Underruns),
                static_cast<unsigned long long>(measured.record.Overflows),
                static_cast<long long>(measured.record.Corrections), measured.record.Fill);
  }
  return 0;
}
