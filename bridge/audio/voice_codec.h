#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/audio/jitter_buffer.h"

// The codecs the hands-free profile numbers (AT+BAC, +BCS).
enum class VoiceCodecId { kCvsd = 1, kMsbc = 2 };

// How the sound of one call travels on the audio link. The phone's packets
// are decoded as they come; each packet the phone sends is answered with
// one packet of the same size towards it, so the link's own clock paces
// both directions. Used by one thread at a time.
class IVoiceCodec {
 public:
  virtual ~IVoiceCodec() = default;

  virtual VoiceCodecId Id() const = 0;
  virtual int SampleRate() const = 0;
  // Appends the samples a packet from the phone carries (concealment
  // included where frames were lost). False when the packet cannot be this
  // codec's: it is dropped whole.
  virtual bool Decode(const uint8_t* data, size_t size, std::vector<int16_t>* pcm) = 0;
  // The next `size` bytes towards the phone, taking the samples from `mic`.
  virtual void Encode(size_t size, JitterBuffer& mic, std::string* packet) = 0;
};
