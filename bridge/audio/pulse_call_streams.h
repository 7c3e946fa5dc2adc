#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "bridge/audio/jitter_buffer.h"
#include "bridge/audio/sound_devices.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;

// One call's two streams on the desktop's sound server, through the
// PulseAudio client API (which PipeWire serves too): playback of the
// phone's sound from `playback`, recording of the microphone into `record`,
// mono 16-bit at the call's rate, media role "phone". The streams run on
// libpulse's own thread. When the server is missing, stops or restarts,
// the streams are rebuilt every half second until it is back; the call
// itself never waits for it.
//
// The callbacks run on libpulse's thread and must not call back into this
// object; the buffers must outlive it. Start and Stop and the volume setters
// belong to one thread (the owner's).
class PulseCallStreams {
 public:
  struct Callbacks {
    std::function<void(bool up)> OnServer;              // both streams play, or the server is gone
    std::function<void(int level)> OnPlaybackVolume;    // 0-15, changed on the desktop
    std::function<void(int level)> OnRecordVolume;
  };

  PulseCallStreams(const SoundDevices& devices, const std::string& streamName, int sampleRate,
                   JitterBuffer* playback, JitterBuffer* record, Callbacks callbacks);
  ~PulseCallStreams();
  PulseCallStreams(const PulseCallStreams&) = delete;
  PulseCallStreams& operator=(const PulseCallStreams&) = delete;

  // Starts the thread and the first connect; false only when libpulse
  // itself cannot run (the server's absence is reported, not failed).
  bool Start();
  // Closes the streams and ends the thread.
  void Stop();

  // What the server holds of each stream now (its own buffers and the
  // device's), in microseconds; -1 while unknown.
  struct Latencies {
    int64_t PlaybackUsec = -1;
    int64_t RecordUsec = -1;
  };
  Latencies ServerLatency();

  // The stream volumes as the phone's scale (0-15) sets them.
  void SetPlaybackVolume(int level);
  void SetRecordVolume(int level);

 private:
  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWrite(pa_stream* stream, size_t bytes, void* self);
  static void OnRead(pa_stream* stream, size_t bytes, void* self);
  static void OnEvent(pa_context* context, int type, uint32_t index, void* self);
  static void OnRetry(struct pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);

  void Connect();
  void OpenStreams();
  void DropAll();
  void Lost();
  void ScheduleRetry();
  void ApplyVolume(bool playback);
  void ReportIfUp();

  const SoundDevices m_devices;
  const std::string m_streamName;
  const int m_sampleRate;
  JitterBuffer* m_playback;
  JitterBuffer* m_record;
  Callbacks m_callbacks;

  // Everything below belongs to libpulse's thread (or is used under its lock).
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_out = nullptr;
  pa_stream* m_in = nullptr;
  pa_time_event* m_retry = nullptr;
  bool m_up = false;                 // last reported state
  bool m_reportedOnce = false;
  int m_playbackLevel = 15;          // the levels last set or seen
  int m_recordLevel = 15;
};
