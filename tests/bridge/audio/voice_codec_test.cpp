// The codecs and the jitter buffer without a sound server: mSBC frames as
// the wire carries them (framed in the test from the format), concealment
// of lost and damaged frames, packets of the wrong size, and clocks that
// drift apart.
#include <cmath>
#include <numbers>
#include <sbc/sbc.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/audio/cvsd_codec.h"
#include "bridge/audio/jitter_buffer.h"
#include "bridge/audio/msbc_codec.h"
#include "private_pulse_server.h"

namespace {

// Sample i is amplitude·sin(2π·frequency·(start+i)/rate); `start` carries the phase across calls,
// e.g. frame 3 of a 16 kHz tone begins at sample 360.
std::vector<int16_t> Tone(size_t count, int rate, double frequency, double amplitude, size_t start = 0) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(amplitude * std::sin(2 * std::numbers::pi * frequency *
                                                           static_cast<double>(start + i) / rate));
  }
  return samples;
}

// The phone's encoder: 60-byte wire frames of a tone, H2 header and padding
// written here from the format.
std::vector<std::string> PhoneFrames(size_t frames) {
  // Each wire frame is 60 bytes: a header byte, a sequence byte from a four-entry cycle, 57 bytes
  // of SBC from 120 tone samples, and a last byte left zero.
  sbc_t sbc;
  sbc_init_msbc(&sbc, 0);
  sbc.endian = SBC_LE;
  static const uint8_t kSequence[4] = {0x08, 0x38, 0xC8, 0xF8};
  std::vector<std::string> wire;
  for (size_t f = 0; f < frames; ++f) {
    const auto pcm = Tone(120, 16000, 1000, 8000, f * 120);
    std::string frame(60, '\0');
    frame[0] = 0x01;
    frame[1] = static_cast<char>(kSequence[f % 4]);
    ssize_t written = 0;
    // The input length is in bytes: 120 samples of two bytes are 240.
    sbc_encode(&sbc, pcm.data(), 240, frame.data() + 2, 57, &written);
    wire.push_back(frame);
  }
  sbc_finish(&sbc);
  return wire;
}

// Largest absolute sample over [from, to), stopping early at the vector's end.
int16_t Peak(const std::vector<int16_t>& samples, size_t from, size_t to) {
  int16_t peak = 0;
  for (size_t i = from; i < to && i < samples.size(); ++i) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(samples[i])));
  return peak;
}

TEST(VoiceCodecSoundTest, MsbcFramesCutIntoAnyPacketSizeDecodeToTheTone) {
  const auto frames = PhoneFrames(40);
  std::string wire;
  for (const auto& frame : frames) wire += frame;
  // A packet size of 7 does not divide 60, so frames straddle packets and the codec must join the
  // pieces before decoding.
  for (size_t packet : {60u, 24u, 48u, 7u}) {
    SCOPED_TRACE(packet);
    MsbcCodec codec;
    std::vector<int16_t> pcm;
    for (size_t at = 0; at < wire.size(); at += packet) {
      const std::string piece = wire.substr(at, packet);
      ASSERT_TRUE(codec.Decode(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), &pcm));
    }
    // 40 frames of 120 samples give 4800 samples.
    EXPECT_EQ(pcm.size(), 40u * 120) << "every frame, none concealed";
    EXPECT_EQ(codec.Concealed(), 0u);
    // The first two frames (240 samples) are left out while the decoder settles.
    const std::vector<int16_t> settled(pcm.begin() + 240, pcm.end());
    EXPECT_GT(ToneShare(settled, 16000, 1000), 0.9);
    // A sine of amplitude 8000 has an RMS of 8000/√2 ≈ 5657; the tolerance is 1200.
    EXPECT_NEAR(Rms(settled), 8000 / std::sqrt(2.0), 8000 * 0.15);
  }
}

TEST(VoiceCodecSoundTest, LostAndDamagedMsbcFramesAreConcealedWithoutClicksAndKeepTheTiming) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> damage;
  };
  // Every case spoils frame 20, the middle of the 40.
  const std::vector<Case> cases = {
      {"one frame lost (sequence gap)", [](auto& f) { f.erase(f.begin() + 20); }},
      {"two frames lost", [](auto& f) { f.erase(f.begin() + 20, f.begin() + 22); }},
      {"damaged header", [](auto& f) { f[20][1] = 0x55; }},
      {"damaged frame body", [](auto& f) { for (int i = 2; i < 59; ++i) f[20][static_cast<size_t>(i)] = static_cast<char>(0xFF); }},
      {"noise instead of a frame", [](auto& f) { f[20] = std::string(60, '\x7F'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frames = PhoneFrames(40);
    c.damage(frames);
    MsbcCodec codec;
    std::vector<int16_t> pcm;
    for (const auto& frame : frames) {
      ASSERT_TRUE(codec.Decode(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), &pcm));
    }
    EXPECT_GE(codec.Concealed(), 1u);
    // Even with frames erased the output stays 4800 samples, so the codec must fill each missing
    // frame it notices from the sequence gap, e.g. 39 frames in still give 40 out.
    EXPECT_EQ(pcm.size(), 40u * 120) << "a lost frame still takes its 7.5 ms";
    // A click is a peak above the tone's; the concealed frame is quieter.
    const int16_t tonePeak = Peak(pcm, 240, 20 * 120);
    // The part from frame 20 on may peak at most 10% above the clean frames 2 to 19.
    EXPECT_LE(Peak(pcm, 20 * 120, 40 * 120), tonePeak + tonePeak / 10);
    // Frame 20's samples (2400 to 2519) must be quieter than the clean stretch.
    EXPECT_LT(Rms(std::vector<int16_t>(pcm.begin() + 20 * 120, pcm.begin() + 21 * 120)), Rms(std::vector<int16_t>(pcm.begin() + 240, pcm.begin() + 20 * 120)));
  }
}

// Refused packets add no samples: pcm stays empty through the four failures, and the 48-byte CVSD
// packet then gives 24 samples.
TEST(VoiceCodecSoundTest, PacketsOfTheWrongSizeAreRefusedWhole) {
  CvsdCodec cvsd;
  MsbcCodec msbc;
  std::vector<int16_t> pcm;
  const std::string big(2000, '\0');
  const auto* bytes = reinterpret_cast<const uint8_t*>(big.data());
  EXPECT_FALSE(cvsd.Decode(bytes, 47, &pcm)) << "odd: not 16-bit samples";
  EXPECT_FALSE(cvsd.Decode(bytes, 0, &pcm));
  EXPECT_FALSE(cvsd.Decode(bytes, 1024, &pcm));
  EXPECT_FALSE(msbc.Decode(bytes, 1024, &pcm));
  EXPECT_TRUE(pcm.empty());
  EXPECT_TRUE(cvsd.Decode(bytes, 48, &pcm));
  EXPECT_EQ(pcm.size(), 24u);
}

TEST(VoiceCodecSoundTest, MsbcTowardsThePhoneIsFramedAndDecodable) {
  MsbcCodec codec;
  JitterBuffer mic(8000, 32000, SIZE_MAX);  // no drift to correct here
  const auto tone = Tone(16000, 16000, 1000, 8000);
  // One second of 16 kHz tone goes into the microphone buffer before any encoding.
  mic.Push(tone.data(), tone.size());
  std::string wire;
  std::string packet;
  // 100 packets of 24 bytes make 2400 bytes, exactly 40 frames of 60.
  for (int i = 0; i < 100; ++i) {
    codec.Encode(24, mic, &packet);
    ASSERT_EQ(packet.size(), 24u);
    wire += packet;
  }
  sbc_t sbc;
  sbc_init_msbc(&sbc, 0);
  sbc.endian = SBC_LE;
  std::vector<int16_t> pcm;
  for (size_t at = 0; at + 60 <= wire.size(); at += 60) {
    ASSERT_EQ(wire[at], 0x01);
    // The sequence byte must follow MsbcCodec::SequenceByte for the frame's index, the same cycle
    // a phone writes.
    ASSERT_EQ(static_cast<uint8_t>(wire[at + 1]), MsbcCodec::SequenceByte(static_cast<int>(at / 60)));
    int16_t frame[120];
    size_t written = 0;
    ASSERT_GT(sbc_decode(&sbc, wire.data() + at + 2, 57, frame, sizeof frame, &written), 0);
    pcm.insert(pcm.end(), frame, frame + 120);
  }
  sbc_finish(&sbc);
  EXPECT_GT(ToneShare(std::vector<int16_t>(pcm.begin() + 240, pcm.end()), 16000, 1000), 0.9);
}

TEST(JitterBufferSoundTest, ClocksThatDriftApartStayNearTheTargetWithoutUnderruns) {
  // The writer's clock 500 ppm fast, then slow (crystals keep within a
  // tenth of that), for a simulated ten
  // minutes each: the fill level stays bounded and nothing underruns.
  for (double ratio : {1.0005, 0.9995}) {
    SCOPED_TRACE(ratio);
    JitterBuffer buffer(160, 1600);
    std::vector<int16_t> chunk(24, 1000);
    std::vector<int16_t> out(80);
    double owed = 0;
    size_t highest = 0;
    size_t lowest = SIZE_MAX;
    for (int tick = 0; tick < 60000; ++tick) {  // 10 ms of reading each: ten minutes
      owed += 80 * ratio;
      while (owed >= 24) {
        buffer.Push(chunk.data(), chunk.size());
        owed -= 24;
      }
      buffer.Pull(out.data(), out.size());
      // The first 1000 ticks are left out so the fill level is measured only once it has settled.
      if (tick > 1000) {
        const auto fill = buffer.Read().Fill;
        highest = std::max(highest, fill);
        lowest = std::min(lowest, fill);
      }
    }
    const auto figures = buffer.Read();
    EXPECT_EQ(figures.Underruns, 0u);
    EXPECT_EQ(figures.Overflows, 0u);
    // A nonzero count shows the buffer itself corrected the drift.
    EXPECT_NE(figures.Corrections, 0);
    EXPECT_LT(highest, 400u) << "the delay stays small";
    EXPECT_GT(lowest, 0u);
  }
}

}  // namespace
