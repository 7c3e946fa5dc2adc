#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "bridge/audio/jitter_buffer.h"
#include "bridge/audio/pulse_call_streams.h"
#include "bridge/audio/voice_codec.h"

// What a call's sound tells its owner, on the owner's thread.
class ICallSoundEvents {
 public:
  virtual ~ICallSoundEvents() = default;
  // The desktop's sound server carries the call (true) or is gone (false).
  virtual void OnSoundServer(bool up) = 0;
  // A line for the protocol list (a dropped packet, say).
  virtual void OnSoundNote(const QString& text) = 0;
  // The user changed a stream's volume on the desktop; 0-15.
  virtual void OnDesktopVolume(bool speaker, int level) = 0;
};

// The sound of one call between the audio link and the desktop: the codec,
// a jitter buffer each way and the two streams. Each packet from the phone
// is decoded into the playback buffer and answered with a packet of the
// same size from the microphone's buffer.
//
// Lives on the thread that created it (a Qt event loop); `events` must
// outlive it.
class CallSound : public QObject {
 public:
  // About 20 ms waiting each way, at most 200 ms held.
  static constexpr int kTargetMs = 20;
  static constexpr int kCapacityMs = 200;

  CallSound(VoiceCodecId codec, const SoundDevices& devices, const std::string& streamName, ICallSoundEvents* events);
  ~CallSound() override;
  CallSound(const CallSound&) = delete;
  CallSound& operator=(const CallSound&) = delete;

  void Start();
  // Takes one packet from the phone and returns the packet to send back;
  // a packet the codec cannot take is dropped (one note per call).
  void OnPacket(const uint8_t* data, size_t size, std::string* reply);
  void SetSpeakerVolume(int level) { m_streams->SetPlaybackVolume(level); }
  void SetMicVolume(int level) { m_streams->SetRecordVolume(level); }

  VoiceCodecId Codec() const { return m_codec->Id(); }
  JitterBuffer::Figures Playback() const { return m_playback.Read(); }
  JitterBuffer::Figures Record() const { return m_record.Read(); }
  int SampleRate() const { return m_codec->SampleRate(); }
  PulseCallStreams::Latencies ServerLatency() { return m_streams->ServerLatency(); }

 private:
  std::unique_ptr<IVoiceCodec> m_codec;
  JitterBuffer m_playback;
  JitterBuffer m_record;
  std::unique_ptr<PulseCallStreams> m_streams;
  ICallSoundEvents* m_events;
  std::vector<int16_t> m_decoded;
  bool m_droppedNoted = false;
};

// A codec of the id.
std::unique_ptr<IVoiceCodec> MakeVoiceCodec(VoiceCodecId id);
