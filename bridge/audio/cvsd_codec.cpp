/*
 * Passes raw PCM through: packet bytes become samples directly, and the reply is filled from the
 * microphone buffer.
 */
#include "bridge/audio/cvsd_codec.h"

#include <cstring>

bool CvsdCodec::Decode(const uint8_t* data, size_t size, std::vector<int16_t>* pcm) {
  // Even sizes up to 512 bytes are accepted; for example, 48 bytes become 24 samples appended
  // after what is already there.
  if (size == 0 || size % 2 != 0 || size > kMaxPacketBytes) return false;
  const size_t start = pcm->size();
  pcm->resize(start + size / 2);
  std::memcpy(pcm->data() + start, data, size);
  return true;
}

void CvsdCodec::Encode(size_t size, JitterBuffer& mic, std::string* packet) {
  // Pulls size/2 samples, so 48 bytes ask the microphone for 24 samples.
  std::vector<int16_t> samples(size / 2);
  mic.Pull(samples.data(), samples.size());
  packet->assign(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  packet->resize(size, '\0');  // an odd size: the last byte is padding
}
