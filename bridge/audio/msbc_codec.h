#pragma once

#include <array>
#include <memory>
#include <string>

#include "bridge/audio/voice_codec.h"

struct sbc_struct;

// Wideband speech: mSBC at 16 kHz through libsbc. The link carries the
// adapter's transparent data: frames of 60 bytes, the two-byte H2
// synchronisation header (0x01 and a byte carrying a sequence number 0-3),
// the 57-byte mSBC frame and one byte of padding, cut into packets of
// whatever size the link has. Frames are found again by their header; a
// frame that is missing (sequence gap, bytes that hold no frame) or does not
// decode is concealed by fading out the last good one, so a loss is heard
// as a short drop, never as a click.
class MsbcCodec : public IVoiceCodec {
 public:
  static constexpr size_t kFrameBytes = 60;      // H2 header + mSBC frame + padding
  static constexpr size_t kSbcFrameBytes = 57;
  static constexpr size_t kFrameSamples = 120;   // 7.5 ms at 16 kHz
  static constexpr size_t kMaxPacketBytes = 512;

  MsbcCodec();
  ~MsbcCodec() override;
  MsbcCodec(const MsbcCodec&) = delete;
  MsbcCodec& operator=(const MsbcCodec&) = delete;

  VoiceCodecId Id() const override { return VoiceCodecId::kMsbc; }
  int SampleRate() const override { return 16000; }
  bool Decode(const uint8_t* data, size_t size, std::vector<int16_t>* pcm) override;
  void Encode(size_t size, JitterBuffer& mic, std::string* packet) override;

  // Frames concealed so far.
  uint64_t Concealed() const { return m_concealed; }

  // The second header byte for sequence number `sequence` (0-3), and the
  // sequence number a second header byte carries (-1: none).
  static uint8_t SequenceByte(int sequence);
  static int SequenceOf(uint8_t byte);

 private:
  void DecodeFrames(std::vector<int16_t>* pcm);
  void Conceal(std::vector<int16_t>* pcm);

  std::unique_ptr<sbc_struct> m_decoder;
  std::unique_ptr<sbc_struct> m_encoder;
  std::string m_incoming;               // bytes not yet decoded, at most two frames
  size_t m_skipped = 0;                 // bytes thrown away that held no frame
  int m_expected = -1;                  // the next sequence number, -1 before the first frame
  std::array<int16_t, kFrameSamples> m_lastGood{};
  int m_lostInRow = 0;
  uint64_t m_concealed = 0;
  std::string m_outgoing;               // encoded frames not yet sent
  int m_sendSequence = 0;
};
