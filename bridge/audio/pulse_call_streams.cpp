/*
 * Keeps a call's playback and recording streams on the sound server and rebuilds them whenever the
 * server goes away. Start creates libpulse's threaded loop and calls Connect under its lock. Once
 * the context is ready, OpenStreams makes both streams, and OnWrite and OnRead then move samples
 * between the server and the two jitter buffers on libpulse's thread. Every failure path goes
 * through Lost, which drops the context and streams, reports the server down, and arms a
 * half-second timer whose OnRetry connects again. The setters push 0-15 levels to the server, and
 * subscription events bring desktop changes back as callbacks.
 */
#include "bridge/audio/pulse_call_streams.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>

namespace {

// The wait between a lost connection and the next Connect. ScheduleRetry restarts one timer
// instead of adding another.
constexpr pa_usec_t kRetryUsec = 500 * 1000;
// The server's buffer per direction: small, the jitter buffers do the rest.
constexpr pa_usec_t kServerBufferUsec = 20 * 1000;

// Maps the phone's 0-15 scale linearly onto 0..PA_VOLUME_NORM, clamping first, so 20 gives full
// volume and -3 silence. The 64-bit product keeps NORM*15 from overflowing before the division;
// level 9 gives NORM*9/15, which is 60% of normal.
pa_volume_t VolumeOfLevel(int level) {
  const int clamped = std::clamp(level, 0, 15);
  return static_cast<pa_volume_t>(static_cast<uint64_t>(PA_VOLUME_NORM) * static_cast<unsigned>(clamped) / 15);
}

// The inverse of VolumeOfLevel: the channels are averaged and rounded to the nearest step, so 60%
// of NORM reads back as 9. Boosts above NORM clamp to 15. A level sent by VolumeOfLevel reads back
// unchanged, because its floor error is far below half a step.
int LevelOfVolume(const pa_cvolume& volume) {
  const double average = static_cast<double>(pa_cvolume_avg(&volume));
  return std::clamp(static_cast<int>(std::lround(average * 15 / PA_VOLUME_NORM)), 0, 15);
}

// Locks libpulse's loop for the scope unless on its own thread already.
class LoopLock {
 public:
  // On the loop's own thread, libpulse already holds the lock while it runs callbacks, so only
  // other threads take it here. A null loop takes nothing, which lets the setters run before Start
  // or after Stop.
  explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) {
    if (m_loop && !pa_threaded_mainloop_in_thread(m_loop)) {
      pa_threaded_mainloop_lock(m_loop);
      m_locked = true;
    }
  }
  ~LoopLock() {
    if (m_locked) pa_threaded_mainloop_unlock(m_loop);
  }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* m_loop;
  bool m_locked = false;
};

}  // namespace

// Only stores its arguments; nothing contacts the server until Start. The two buffers are kept as
// raw pointers and must outlive the object.
PulseCallStreams::PulseCallStreams(const SoundDevices& devices, const std::string& streamName, int sampleRate,
                                   JitterBuffer* playback, JitterBuffer* record, Callbacks callbacks)
    : m_devices(devices),
      m_streamName(streamName),
      m_sampleRate(sampleRate),
      m_playback(playback),
      m_record(record),
      m_callbacks(std::move(callbacks)) {}

// Stopping first ends the loop thread, so no libpulse callback can reach this object or the
// buffers after it is gone.
PulseCallStreams::~PulseCallStreams() { Stop(); }

// A second Start returns true and does nothing. The first Connect runs before the thread exists,
// still under the loop lock. A server that cannot be reached is not a failure: it goes through
// Lost and the retry timer. Only a failure to create the loop or start its thread returns false.
bool PulseCallStreams::Start() {
  if (m_loop) return true;
  m_loop = pa_threaded_mainloop_new();
  if (!m_loop) return false;
  pa_threaded_mainloop_set_name(m_loop, "call-sound");
  {
    LoopLock lock(m_loop);
    Connect();
  }
  if (pa_threaded_mainloop_start(m_loop) < 0) {
    DropAll();
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    return false;
  }
  return true;
}

// The streams, context and retry timer are freed under the lock, so the loop thread never sees
// them half-destroyed. The lock must be released before pa_threaded_mainloop_stop, which waits for
// that thread to end.
void PulseCallStreams::Stop() {
  if (!m_loop) return;
  {
    LoopLock lock(m_loop);
    DropAll();
    if (m_retry) {
      pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
      m_retry = nullptr;
    }
  }
  pa_threaded_mainloop_stop(m_loop);
  pa_threaded_mainloop_free(m_loop);
  m_loop = nullptr;
}

// Runs under the loop lock or on the loop thread, and builds a fresh context for each attempt. The
// outcome of the connection arrives later in OnContextState. Only immediate failures are handled
// here: a context that cannot be created just retries, and a refused connect goes through Lost.
// NOAUTOSPAWN keeps libpulse from starting a server; an empty Server name picks libpulse's
// default.
void PulseCallStreams::Connect() {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Hollisand");
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
  m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Hollisand", properties);
  pa_proplist_free(properties);
  if (!m_context) return ScheduleRetry();
  pa_context_set_state_callback(m_context, &PulseCallStreams::OnContextState, this);
  // A lambda without captures converts to the C callback type and widens the event enum to int for
  // OnEvent.
  pa_context_set_subscribe_callback(
      m_context, [](pa_context* c, pa_subscription_event_type_t t, uint32_t i, void* s) {
        OnEvent(c, static_cast<int>(t), i, s);
      },
      this);
  const char* server = m_devices.Server.empty() ? nullptr : m_devices.Server.c_str();
  if (pa_context_connect(m_context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) Lost();
}

void PulseCallStreams::OnContextState(pa_context* context, void* self) {
  auto* streams = static_cast<PulseCallStreams*>(self);
  // Ignores state changes from any context other than the current one.
  if (context != streams->m_context) return;
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      // Subscribes to sink-input and source-output events, so volume changes made on the desktop
      // to these two streams reach OnEvent.
      pa_context_subscribe(context,
                           static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                               PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
                           nullptr, nullptr);
      return streams->OpenStreams();
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      return streams->Lost();
    default:
      return;
  }
}

void PulseCallStreams::OpenStreams() {
  const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<uint32_t>(m_sampleRate), 1};
  // The server buffer size in bytes: 20 ms of mono 16-bit is 640 bytes at 16000 Hz and 320 bytes
  // at 8000 Hz.
  const auto bytes = static_cast<uint32_t>(pa_usec_to_bytes(kServerBufferUsec, &spec));
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
  pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, m_streamName.c_str());
  m_out = pa_stream_new_with_proplist(m_context, m_streamName.c_str(), &spec, nullptr, properties);
  // Both streams share one property list and name. If either cannot be created, Lost frees
  // whichever one was made.
  m_in = pa_stream_new_with_proplist(m_context, m_streamName.c_str(), &spec, nullptr, properties);
  pa_proplist_free(properties);
  if (!m_out || !m_in) return Lost();
  for (pa_stream* stream : {m_out, m_in}) pa_stream_set_state_callback(stream, &PulseCallStreams::OnStreamState, this);
  pa_stream_set_write_callback(m_out, &PulseCallStreams::OnWrite, this);
  pa_stream_set_read_callback(m_in, &PulseCallStreams::OnRead, this);

  // The values of -1 let the server choose. Playback targets 20 ms and asks for refills of a
  // quarter of that (160 bytes at 16 kHz). Recording delivers fragments of half (320 bytes at 16
  // kHz). With ADJUST_LATENCY, the server sizes the device's own buffer to fit these values.
  pa_buffer_attr playAttr{};
  playAttr.maxlength = static_cast<uint32_t>(-1);
  playAttr.tlength = bytes;
  playAttr.prebuf = static_cast<uint32_t>(-1);
  playAttr.minreq = bytes / 4;
  playAttr.fragsize = static_cast<uint32_t>(-1);
  pa_buffer_attr recordAttr = playAttr;
  recordAttr.fragsize = bytes / 2;
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
  pa_cvolume playVolume;
  // Playback starts at the stored level, so a level set before the streams existed still holds.
  // The record stream takes no initial volume and gets its level in OnStreamState once it is
  // READY.
  pa_cvolume_set(&playVolume, 1, VolumeOfLevel(m_playbackLevel));
  const char* sink = m_devices.Sink.empty() ? nullptr : m_devices.Sink.c_str();
  const char* source = m_devices.Source.empty() ? nullptr : m_devices.Source.c_str();
  if (pa_stream_connect_playback(m_out, sink, &playAttr, flags, &playVolume, nullptr) < 0 ||
      pa_stream_connect_record(m_in, source, &recordAttr, flags) < 0) {
    Lost();
  }
}

void PulseCallStreams::OnStreamState(pa_stream* stream, void* self) {
  auto* streams = static_cast<PulseCallStreams*>(self);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      // The record level is applied here because pa_stream_connect_record takes no volume
      // argument.
      if (stream == streams->m_in) streams->ApplyVolume(false);
      return streams->ReportIfUp();
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      // A stream the server ended (its device went away): start over.
      if (stream == streams->m_out || stream == streams->m_in) streams->Lost();
      return;
    default:
      return;
  }
}

// Reports true once both streams are READY, and only once for each time they come up: Lost clears
// m_up, so the next time both are ready is reported again.
void PulseCallStreams::ReportIfUp() {
  const bool up = m_out && m_in && pa_stream_get_state(m_out) == PA_STREAM_READY &&
                  pa_stream_get_state(m_in) == PA_STREAM_READY;
  if (!up || (m_up && m_reportedOnce)) return;
  m_up = true;
  m_reportedOnce = true;
  if (m_callbacks.OnServer) m_callbacks.OnServer(true);
}

// Fills exactly what the server asks for, straight into its own buffer. The size is trimmed to
// whole samples, so 641 bytes becomes 640, which is 320 samples. A failed begin_write skips this
// request.
void PulseCallStreams::OnWrite(pa_stream* stream, size_t bytes, void* self) {
  auto* streams = static_cast<PulseCallStreams*>(self);
  void* buffer = nullptr;
  size_t size = bytes;
  if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) return;
  size -= size % sizeof(int16_t);
  streams->m_playback->Pull(static_cast<int16_t*>(buffer), size / sizeof(int16_t));
  pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE);
}

// Drains every fragment in one callback; each successful peek needs its drop. A size of zero means
// nothing is left. Null data with a size means a hole, which is filled with silence so the
// recording keeps its length. An odd trailing byte is not pushed.
void PulseCallStreams::OnRead(pa_stream* stream, size_t, void* self) {
  auto* streams = static_cast<PulseCallStreams*>(self);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    size_t size = 0;
    if (pa_stream_peek(stream, &data, &size) < 0) return;
    if (size == 0) return;
    if (data) {
      streams->m_record->Push(static_cast<const int16_t*>(data), size / sizeof(int16_t));
    } else {
      // A hole in the recording: as much silence.
      const std::vector<int16_t> silence(size / sizeof(int16_t), 0);
      streams->m_record->Push(silence.data(), silence.size());
    }
    pa_stream_drop(stream);
  }
}

// Reacts only to change events on this object's own two streams; new and remove events and other
// clients' streams are ignored. The info queries answer asynchronously, and the operation is
// released at once without waiting. A level equal to the stored one raises no callback, so the
// echo of this object's own ApplyVolume stays silent.
void PulseCallStreams::OnEvent(pa_context* context, int type, uint32_t index, void* self) {
  auto* streams = static_cast<PulseCallStreams*>(self);
  if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE) return;
  const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && streams->m_out && index == pa_stream_get_index(streams->m_out)) {
    pa_operation* op = pa_context_get_sink_input_info(
        context, index,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* s) {
          auto* me = static_cast<PulseCallStreams*>(s);
          if (eol || !info) return;
          const int level = LevelOfVolume(info->volume);
          if (level == me->m_playbackLevel) return;
          me->m_playbackLevel = level;
          if (me->m_callbacks.OnPlaybackVolume) me->m_callbacks.OnPlaybackVolume(level);
        },
        streams);
    if (op) pa_operation_unref(op);
  } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT && streams->m_in &&
             index == pa_stream_get_index(streams->m_in)) {
    pa_operation* op = pa_context_get_source_output_info(
        context, index,
        [](pa_context*, const pa_source_output_info* info, int eol, void* s) {
          auto* me = static_cast<PulseCallStreams*>(s);
          if (eol || !info) return;
          const int level = LevelOfVolume(info->volume);
          if (level == me->m_recordLevel) return;
          me->m_recordLevel = level;
          if (me->m_callbacks.OnRecordVolume) me->m_callbacks.OnRecordVolume(level);
        },
        streams);
    if (op) pa_operation_unref(op);
  }
}

// Runs on the owner's thread, so it takes the lock. A field stays -1 while its stream is not READY
// or has no timing data yet. AUTO_TIMING_UPDATE keeps the timing data fresh. A negative latency,
// which a record stream can have, counts as 0.
PulseCallStreams::Latencies PulseCallStreams::ServerLatency() {
  Latencies latencies;
  if (!m_loop) return latencies;
  LoopLock lock(m_loop);
  for (auto [stream, out] : {std::pair{m_out, &latencies.PlaybackUsec}, std::pair{m_in, &latencies.RecordUsec}}) {
    pa_usec_t usec = 0;
    int negative = 0;
    if (stream && pa_stream_get_state(stream) == PA_STREAM_READY && pa_stream_get_latency(stream, &usec, &negative) == 0) {
      *out = negative ? 0 : static_cast<int64_t>(usec);
    }
  }
  return latencies;
}

// The level is stored even with no stream. ApplyVolume sends it now if the stream is READY;
// otherwise OpenStreams or OnStreamState uses it later.
void PulseCallStreams::SetPlaybackVolume(int level) {
  LoopLock lock(m_loop);
  m_playbackLevel = std::clamp(level, 0, 15);
  ApplyVolume(true);
}

void PulseCallStreams::SetRecordVolume(int level) {
  LoopLock lock(m_loop);
  m_recordLevel = std::clamp(level, 0, 15);
  ApplyVolume(false);
}

// Sends the stored level to the server by stream index: a sink input for playback, a source output
// for recording. The caller holds the lock or runs on the loop thread.
void PulseCallStreams::ApplyVolume(bool playback) {
  pa_stream* stream = playback ? m_out : m_in;
  if (!m_context || !stream || pa_stream_get_state(stream) != PA_STREAM_READY) return;  // applied when ready
  pa_cvolume volume;
  pa_cvolume_set(&volume, 1, VolumeOfLevel(playback ? m_playbackLevel : m_recordLevel));
  const uint32_t index = pa_stream_get_index(stream);
  pa_operation* op = playback ? pa_context_set_sink_input_volume(m_context, index, &volume, nullptr, nullptr)
                              : pa_context_set_source_output_volume(m_context, index, &volume, nullptr, nullptr);
  if (op) pa_operation_unref(op);
}

// Playback is cleared along with the connection. The first failure reports false even if the
// streams never came up, so the owner learns at the start that the server is missing. After that,
// false is reported only when the streams were up, so repeated failed retries stay quiet.
void PulseCallStreams::Lost() {
  DropAll();
  m_playback->Clear();
  if (m_up || !m_reportedOnce) {
    m_up = false;
    m_reportedOnce = true;
    if (m_callbacks.OnServer) m_callbacks.OnServer(false);
  }
  ScheduleRetry();
}

// The callbacks are unset before each disconnect, so the TERMINATED states that disconnecting
// causes cannot re-enter Lost. It skips null handles and can run any number of times.
void PulseCallStreams::DropAll() {
  for (pa_stream** stream : {&m_out, &m_in}) {
    if (!*stream) continue;
    pa_stream_set_state_callback(*stream, nullptr, nullptr);
    pa_stream_set_write_callback(*stream, nullptr, nullptr);
    pa_stream_set_read_callback(*stream, nullptr, nullptr);
    pa_stream_disconnect(*stream);
    pa_stream_unref(*stream);
    *stream = nullptr;
  }
  if (m_context) {
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
  }
}

// Sets the next attempt half a second from now. An existing timer is moved rather than duplicated.
void PulseCallStreams::ScheduleRetry() {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
  struct timeval when;
  pa_timeval_add(pa_gettimeofday(&when), kRetryUsec);
  if (m_retry) {
    api->time_restart(m_retry, &when);
  } else {
    m_retry = api->time_new(api, &when, &PulseCallStreams::OnRetry, this);
  }
}

// Connects only when no context exists. A failure in that Connect arrives here again through Lost
// or ScheduleRetry, so attempts continue every half second.
void PulseCallStreams::OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* streams = static_cast<PulseCallStreams*>(self);
  if (!streams->m_context) streams->Connect();
}
