#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/win_errors.h"

namespace testsupport {

// The bridge's end of the hands-free link, written from the wire format
// alone (object names, the 65,540-byte buffer with the text at 0 and a
// little-endian length at 65,536, the start/done events, the write mutex),
// so the provider is not only tested against our own client. It can also
// write what a well-behaved bridge never would: any length.
class RawBridgePeer {
 public:
  static constexpr std::size_t kLengthOffset = 65536;
  static constexpr std::size_t kSize = 65540;

  // Opens the objects; the provider must have created the shared memory.
  bool Attach() {
    const auto autoEvent = platform::EventReset::kAuto;
    return m_memory.Open("Global\\QuillmeshServiceSendObject") == platform::kErrorSuccess &&
           (m_view = static_cast<unsigned char*>(m_memory.Map(kSize))) != nullptr &&
           m_providerStart.Create("Global\\QuillmeshEvent_CTOS_Start", autoEvent, false) == 0 &&
           m_providerDone.Create("Global\\QuillmeshEvent_CTOS_Done", autoEvent, false) == 0 &&
           m_bridgeStart.Create("Global\\QuillmeshEvent_STOC_Start", autoEvent, false) == 0 &&
           m_bridgeDone.Create("Global\\QuillmeshEvent_STOC_Done", autoEvent, false) == 0 &&
           m_mutex.Create("Global\\QuillmeshMutexWriteToClient") == 0;
  }

  // Writes `text` with `length` stored as its length and waits up to a
  // second for the provider's acknowledgement, under the write mutex.
  bool SendRaw(const std::string& text, int32_t length) {
    m_bridgeDone.Reset();
    if (m_mutex.Acquire(500) != platform::WaitResult::kSignaled) return false;
    std::memset(m_view, 0, kLengthOffset);
    std::memcpy(m_view, text.data(), text.size());
    for (int i = 0; i < 4; ++i) {
      m_view[kLengthOffset + i] = static_cast<unsigned char>(static_cast<uint32_t>(length) >> (8 * i));
    }
    m_bridgeStart.Set();
    const bool acknowledged = m_bridgeDone.Wait(1000) == platform::WaitResult::kSignaled;
    m_mutex.Release();
    return acknowledged;
  }
  bool Send(const std::string& text) { return SendRaw(text, static_cast<int32_t>(text.size())); }
  // A message record as the bridge writes it.
  bool SendAction(int action, const std::string& parameter = {}) {
    return Send("<SerializableClass Type=\"Serializable\"><Member Name=\"Action\">" + std::to_string(action) +
                "</Member><Member Name=\"Parameter\">" + parameter + "</Member></SerializableClass>\n");
  }

  // The next text the provider writes, acknowledged unless told not to;
  // nullopt when none comes within `timeoutMs`.
  std::optional<std::string> Receive(uint32_t timeoutMs = 2000, bool acknowledge = true) {
    if (m_providerStart.Wait(timeoutMs) != platform::WaitResult::kSignaled) return std::nullopt;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(m_view[kLengthOffset + i]) << (8 * i);
    EXPECT_LE(length, kLengthOffset);
    std::string text(reinterpret_cast<const char*>(m_view), std::min<std::size_t>(length, kLengthOffset));
    if (acknowledge) m_providerDone.Set();
    return text;
  }

  // Acknowledges a text taken with Receive(..., false).
  void Acknowledge() { m_providerDone.Set(); }

  // Closes this end's handles, as a bridge that ends does.
  void Close() {
    m_memory.Close();
    m_view = nullptr;
    for (platform::NamedEvent* event : {&m_providerStart, &m_providerDone, &m_bridgeStart, &m_bridgeDone}) {
      event->Close();
    }
    m_mutex.Close();
  }

  // The text area and length as they stand.
  const unsigned char* view() const { return m_view; }
  platform::NamedMutex& writeMutex() { return m_mutex; }

 private:
  platform::SharedMemory m_memory;
  unsigned char* m_view = nullptr;
  platform::NamedEvent m_providerStart;
  platform::NamedEvent m_providerDone;
  platform::NamedEvent m_bridgeStart;
  platform::NamedEvent m_bridgeDone;
  platform::NamedMutex m_mutex;
};

}  // namespace testsupport
