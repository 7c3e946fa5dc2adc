#pragma once

#include <chrono>
#include <functional>
#include <sbc/sbc.h>
#include <string>
#include <vector>

#include <QTimer>

// Runs the event loop, sleeping between events (a timer wakes it every
// 5 ms), until `done` holds; false after `timeout`. Not a busy loop: a sound
// server shares the machine's cores with the test.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The phone's side of the audio link, written from the wire format: it
// sends a 1 kHz tone at the link's pace (CVSD: 16-bit samples at 8 kHz in
// 48-byte packets; mSBC: 60-byte H2 frames at 16 kHz) from a 2 ms timer on
// the event loop, and decodes what the unit sends back. Takes `fd` over.
class PhoneAudio {
 public:
  static constexpr double kAmplitude = 8000;

  PhoneAudio(int fd, bool wideband);
  ~PhoneAudio();
  PhoneAudio(const PhoneAudio&) = delete;
  PhoneAudio& operator=(const PhoneAudio&) = delete;

  int Rate() const { return m_wideband ? 16000 : 8000; }
  // Sends what is due by now and reads what came back.
  void Pump();
  // Plays for `duration`, running the event loop.
  void Talk(std::chrono::milliseconds duration) { RunUntil([] { return false; }, duration); }
  // Sends one packet as it is.
  void Send(const std::string& raw);
  // What the phone decoded from the unit's packets.
  std::vector<int16_t>& heard() { return m_heard; }

 private:
  void SendPacket(size_t samples);
  void Received(const char* data, size_t size);

  int m_fd;
  bool m_wideband;
  sbc_t m_encoder;
  sbc_t m_decoder;
  std::chrono::steady_clock::time_point m_start;
  size_t m_sentPackets = 0;
  size_t m_sentSamples = 0;
  unsigned m_sequence = 0;
  std::string m_incoming;
  std::vector<int16_t> m_heard;
  QTimer m_pace;
};
