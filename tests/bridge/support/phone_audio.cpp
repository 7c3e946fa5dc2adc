/*
 * Plays the phone side of a voice link. A 2 ms timer calls Pump, which sends as many tone packets
 * as the time since construction calls for, then drains what the unit sent back into heard(). CVSD
 * packets carry raw 16-bit samples, while mSBC packets are 60-byte frames encoded and decoded with
 * libsbc.
 */
#include "phone_audio.h"

#include <cmath>
#include <numbers>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  QTimer wake;
  // The 5 ms timer makes the waiting processEvents return regularly, so done and the timeout are
  // rechecked even when nothing else happens.
  wake.start(5);
  while (!done()) {
    if (clock.elapsed() >= timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

PhoneAudio::PhoneAudio(int fd, bool wideband) : m_fd(fd), m_wideband(wideband) {
  sbc_init_msbc(&m_encoder, 0);
  sbc_init_msbc(&m_decoder, 0);
  m_encoder.endian = SBC_LE;
  m_decoder.endian = SBC_LE;
  m_start = std::chrono::steady_clock::now();
  m_pace.setTimerType(Qt::PreciseTimer);
  QObject::connect(&m_pace, &QTimer::timeout, [this] { Pump(); });
  m_pace.start(2);
}

PhoneAudio::~PhoneAudio() {
  sbc_finish(&m_encoder);
  sbc_finish(&m_decoder);
  ::close(m_fd);
}

void PhoneAudio::Pump() {
  const auto elapsed = std::chrono::steady_clock::now() - m_start;
  const size_t perPacket = m_wideband ? 120 : 24;
  // The number of packets due follows elapsed time, not timer ticks, so a late tick sends a
  // catch-up burst. For example, wideband after 100 ms gives 0.1 × 16000 / 120 = 13 packets.
  const auto due = static_cast<size_t>(std::chrono::duration<double>(elapsed).count() * Rate()) / perPacket;
  while (m_sentPackets < due) SendPacket(perPacket);
  char packet[1024];
  for (;;) {
    const ssize_t got = ::recv(m_fd, packet, sizeof packet, MSG_DONTWAIT);
    if (got <= 0) break;
    Received(packet, static_cast<size_t>(got));
  }
}

void PhoneAudio::Send(const std::string& raw) { ::send(m_fd, raw.data(), raw.size(), MSG_NOSIGNAL); }

void PhoneAudio::SendPacket(size_t samples) {
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i) {
    // The phase comes from the running sample count, so the tone stays continuous across packets.
    pcm[i] = static_cast<int16_t>(kAmplitude * std::sin(2 * std::numbers::pi * 1000 *
                                                        static_cast<double>(m_sentSamples + i) / Rate()));
  }
  m_sentSamples += samples;
  ++m_sentPackets;
  if (!m_wideband) {
    ::send(m_fd, pcm.data(), samples * 2, MSG_DONTWAIT | MSG_NOSIGNAL);
    return;
  }
  static const uint8_t kSequence[4] = {0x08, 0x38, 0xC8, 0xF8};
  std::string frame(60, '\0');
  frame[0] = 0x01;
  frame[1] = static_cast<char>(kSequence[m_sequence++ % 4]);
  ssize_t written = 0;
  // The encoded data fills bytes 2 to 58 after the two header bytes, and the last byte stays zero.
  sbc_encode(&m_encoder, pcm.data(), samples * 2, frame.data() + 2, 57, &written);
  ::send(m_fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void PhoneAudio::Received(const char* data, size_t size) {
  if (!m_wideband) {
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    // An odd trailing byte is dropped by size / 2.
    m_heard.insert(m_heard.end(), samples, samples + size / 2);
    return;
  }
  m_incoming.append(data, size);
  while (m_incoming.size() >= 60) {
    // Bytes before a 0x01 are dropped one at a time to regain frame alignment; a frame that fails
    // to decode is still consumed.
    if (m_incoming[0] != 0x01) {
      m_incoming.erase(0, 1);
      continue;
    }
    int16_t frame[120];
    size_t written = 0;
    if (sbc_decode(&m_decoder, m_incoming.data() + 2, 57, frame, sizeof frame, &written) > 0) {
      m_heard.insert(m_heard.end(), frame, frame + 120);
    }
    m_incoming.erase(0, 60);
  }
}
