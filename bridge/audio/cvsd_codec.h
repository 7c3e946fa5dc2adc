#pragma once

#include "bridge/audio/voice_codec.h"

// Narrowband: the adapter encodes CVSD itself, so the socket carries 16-bit
// linear PCM at 8 kHz in the host's byte order.
class CvsdCodec : public IVoiceCodec {
 public:
  // Larger packets than this are no narrowband link's.
  static constexpr size_t kMaxPacketBytes = 512;

  VoiceCodecId Id() const override { return VoiceCodecId::kCvsd; }
  int SampleRate() const override { return 8000; }
  bool Decode(const uint8_t* data, size_t size, std::vector<int16_t>* pcm) override;
  void Encode(size_t size, JitterBuffer& mic, std::string* packet) override;
};
