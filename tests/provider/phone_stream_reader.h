#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "provider/aes_encrypter.h"
#include "provider/message_envelope.h"
#include "provider/phone_message.h"
#include "provider/phone_message_framer.h"

namespace testsupport {

// The phone's reading end of a link, for tests that play the phone: cuts
// what the provider writes into messages and opens each envelope with the
// line's PIN, as the phone app would. Every raw byte read is kept.
class PhoneStreamReader {
 public:
  explicit PhoneStreamReader(std::string pin) : m_pin(std::move(pin)) {}

  // A new connection: the partial message of the previous one is gone.
  void Restart() { m_framer = PhoneMessageFramer(); }

  // The content of the next message read from `fd` ("unsealed: " and the
  // text for a message without envelope, "undecryptable" for one that does
  // not open); nullopt when none arrives in time or the link ends.
  std::optional<std::string> Next(int fd, std::chrono::milliseconds timeout) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_messages.empty()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry{fd, POLLIN, 0};
      if (left <= 0ms || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t got = read(fd, buffer, sizeof(buffer));
      if (got <= 0) return std::nullopt;
      m_raw.append(buffer, static_cast<std::size_t>(got));
      m_framer.Feed(std::string_view(buffer, static_cast<std::size_t>(got)),
                    [this](const std::string& text) { m_messages.push_back(Open(text)); });
    }
    std::string first = std::move(m_messages.front());
    m_messages.pop_front();
    return first;
  }

  const std::string& raw() const { return m_raw; }

 private:
  std::string Open(const std::string& text) {
    phone::PhoneMessage envelope;
    if (phone::PhoneMessage::Parse(text, &envelope) != phone::ParseResult::kOk ||
        envelope.Type() != phone::kEncryptedMessage) {
      return "unsealed: " + text;
    }
    auto member = [&](std::string_view name) {
      const std::string* value = envelope.Get(name);
      return value ? *value : std::string();
    };
    const auto content = phone::OpenEnvelope(m_cipher, m_pin, member(phone::kEncryptedData),
                                             member(phone::kIv), member(phone::kSalt));
    return content ? *content : "undecryptable";
  }

  const std::string m_pin;
  std::string m_raw;
  std::deque<std::string> m_messages;
  PhoneMessageFramer m_framer;
  AESEncrypter m_cipher;
};

}  // namespace testsupport
