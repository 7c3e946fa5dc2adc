#include "bridge/audio/msbc_codec.h"

#include <sbc/sbc.h>

#include <algorithm>

namespace {

constexpr uint8_t kH2First = 0x01;
constexpr uint8_t kSequenceBytes[4] = {0x08, 0x38, 0xC8, 0xF8};
constexpr uint8_t kMsbcSyncWord = 0xAD;

std::unique_ptr<sbc_struct> NewMsbc() {
  auto sbc = std::make_unique<sbc_struct>();
  sbc_init_msbc(sbc.get(), 0);
  sbc->endian = SBC_LE;
  return sbc;
}

}  // namespace

MsbcCodec::MsbcCodec() : m_decoder(NewMsbc()), m_encoder(NewMsbc()) {}

MsbcCodec::~MsbcCodec() {
  sbc_finish(m_decoder.get());
  sbc_finish(m_encoder.get());
}

uint8_t MsbcCodec::SequenceByte(int sequence) { return kSequenceBytes[sequence & 3]; }

int MsbcCodec::SequenceOf(uint8_t byte) {
  for (int i = 0; i < 4; ++i) {
    if (kSequenceBytes[i] == byte) return i;
  }
  return -1;
}

bool MsbcCodec::Decode(const uint8_t* data, size_t size, std::vector<int16_t>* pcm) {
  if (size == 0 || size > kMaxPacketBytes) return false;
  m_incoming.append(reinterpret_cast<const char*>(data), size);
  DecodeFrames(pcm);
  return true;
}

void MsbcCodec::DecodeFrames(std::vector<int16_t>* pcm) {
  size_t at = 0;
  while (m_incoming.size() - at >= 3) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_incoming.data()) + at;
    const int sequence = SequenceOf(bytes[1]);
    if (bytes[0] != kH2First || sequence < 0 || bytes[2] != kMsbcSyncWord) {
      ++at;
      // A frame's worth of bytes without a frame: one frame is gone.
      if (++m_skipped == kFrameBytes) {
        m_skipped = 0;
        Conceal(pcm);
      }
      continue;
    }
    if (m_incoming.size() - at < 2 + kSbcFrameBytes) break;  // the rest comes with the next packet
    m_skipped = 0;
    if (m_expected >= 0) {
      // Frames the sequence says went missing in between.
      for (int gap = (sequence - m_expected + 4) % 4; gap > 0; --gap) Conceal(pcm);
    }
    m_expected = (sequence + 1) % 4;
    int16_t frame[kFrameSamples];
    size_t written = 0;
    const ssize_t used =
        sbc_decode(m_decoder.get(), bytes + 2, kSbcFrameBytes, frame, sizeof frame, &written);
    if (used <= 0 || written != sizeof frame) {
      Conceal(pcm);
      at += 2;  // search the next header within this frame's bytes
      continue;
    }
    std::array<int16_t, kFrameSamples> decoded;
    std::copy(frame, frame + kFrameSamples, decoded.begin());
    if (m_lostInRow > 0) {
      // The decoder's filters still hold the sound from before the loss:
      // the first frame after it fades in over the faded last good one.
      const int shift = m_lostInRow < 4 ? m_lostInRow + 1 : 16;
      for (size_t i = 0; i < kFrameSamples; ++i) {
        const int64_t in = static_cast<int64_t>(frame[i]) * static_cast<int64_t>(i);
        const int64_t out = static_cast<int64_t>(m_lastGood[i] >> shift) * static_cast<int64_t>(kFrameSamples - i);
        frame[i] = static_cast<int16_t>((in + out) / static_cast<int64_t>(kFrameSamples));
      }
    }
    m_lastGood = decoded;
    m_lostInRow = 0;
    pcm->insert(pcm->end(), frame, frame + kFrameSamples);
    at += 2 + kSbcFrameBytes;
  }
  m_incoming.erase(0, at);
  // Bound: whatever is left is less than one frame and its header.
  if (m_incoming.size() > 2 * kFrameBytes) m_incoming.erase(0, m_incoming.size() - kFrameBytes);
}

void MsbcCodec::Conceal(std::vector<int16_t>* pcm) {
  ++m_concealed;
  ++m_lostInRow;
  // Each lost frame in a row halves the last good one; from the fourth on silence.
  const int shift = m_lostInRow < 4 ? m_lostInRow : 16;
  for (size_t i = 0; i < kFrameSamples; ++i) {
    pcm->push_back(static_cast<int16_t>(m_lastGood[i] >> shift));
  }
  if (m_expected >= 0) m_expected = (m_expected + 1) % 4;
}

void MsbcCodec::Encode(size_t size, JitterBuffer& mic, std::string* packet) {
  while (m_outgoing.size() < size) {
    int16_t samples[kFrameSamples];
    mic.Pull(samples, kFrameSamples);
    uint8_t frame[kFrameBytes] = {kH2First, SequenceByte(m_sendSequence)};
    ssize_t written = 0;
    sbc_encode(m_encoder.get(), samples, sizeof samples, frame + 2, kSbcFrameBytes, &written);
    m_sendSequence = (m_sendSequence + 1) % 4;
    m_outgoing.append(reinterpret_cast<const char*>(frame), kFrameBytes);
  }
  packet->assign(m_outgoing, 0, size);
  m_outgoing.erase(0, size);
}
