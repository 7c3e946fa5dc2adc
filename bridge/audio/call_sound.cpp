/*
 * Connects the phone's voice packets with the desktop sound streams. The codec is picked by id and
 * fixes the sample rate. That rate sets the size of both jitter buffers and of the streams. Stream
 * news from libpulse's thread is posted to this object's thread and handed on to the events owner.
 * OnPacket runs the decode, buffer and encode steps in that order.
 */
#include "bridge/audio/call_sound.h"

#include <QMetaObject>
#include <QPointer>

#include "bridge/audio/cvsd_codec.h"
#include "bridge/audio/msbc_codec.h"

// Any id other than kMsbc gets the CVSD codec.
std::unique_ptr<IVoiceCodec> MakeVoiceCodec(VoiceCodecId id) {
  if (id == VoiceCodecId::kMsbc) return std::make_unique<MsbcCodec>();
  return std::make_unique<CvsdCodec>();
}

namespace {

// Multiplying before dividing keeps whole samples; at 8000 Hz, 20 ms gives 160 samples and 200 ms
// gives 1600.
size_t Samples(int rate, int ms) { return static_cast<size_t>(rate) * static_cast<size_t>(ms) / 1000; }

}  // namespace

// m_codec is declared before both buffers, so it exists when their sizes read its sample rate.
CallSound::CallSound(VoiceCodecId codec, const SoundDevices& devices, const std::string& streamName,
                     ICallSoundEvents* events)
    : m_codec(MakeVoiceCodec(codec)),
      m_playback(Samples(m_codec->SampleRate(), kTargetMs), Samples(m_codec->SampleRate(), kCapacityMs)),
      m_record(Samples(m_codec->SampleRate(), kTargetMs), Samples(m_codec->SampleRate(), kCapacityMs)),
      m_events(events) {
  // libpulse's thread hands its news to this object's thread; once this
  // object is gone, Qt drops what is still queued.
  QPointer<CallSound> self(this);
  // Each piece of work is queued to this object's thread; the QPointer check drops work that
  // arrives after the object is gone.
  const auto post = [self](std::function<void(ICallSoundEvents*)> work) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, work] {
          if (self && self->m_events) work(self->m_events);
        },
        Qt::QueuedConnection);
  };
  PulseCallStreams::Callbacks callbacks;
  callbacks.OnServer = [post](bool up) { post([up](ICallSoundEvents* e) { e->OnSoundServer(up); }); };
  callbacks.OnPlaybackVolume = [post](int level) {
    post([level](ICallSoundEvents* e) { e->OnDesktopVolume(true, level); });
  };
  callbacks.OnRecordVolume = [post](int level) {
    post([level](ICallSoundEvents* e) { e->OnDesktopVolume(false, level); });
  };
  m_streams = std::make_unique<PulseCallStreams>(devices, streamName, m_codec->SampleRate(), &m_playback, &m_record,
                                                 std::move(callbacks));
}

// Clearing m_events first makes any queued work that still runs skip the owner.
CallSound::~CallSound() {
  m_events = nullptr;
  m_streams->Stop();
}

void CallSound::Start() {
  // A failed start is reported directly, because the caller is already on the owner's thread.
  if (!m_streams->Start() && m_events) m_events->OnSoundServer(false);
}

void CallSound::OnPacket(const uint8_t* data, size_t size, std::string* reply) {
  // The buffer is reused across packets and Decode appends to it, so it is cleared first.
  m_decoded.clear();
  if (!m_codec->Decode(data, size, &m_decoded)) {
    if (!m_droppedNoted && m_events) {
      m_droppedNoted = true;
      m_events->OnSoundNote(QStringLiteral("Audio: Paket mit %1 Bytes verworfen").arg(size));
    }
    // An empty reply means that nothing is sent back for a dropped packet.
    reply->clear();
    return;
  }
  m_playback.Push(m_decoded.data(), m_decoded.size());
  // The reply has the same byte count as the packet that came in.
  m_codec->Encode(size, m_record, reply);
}
