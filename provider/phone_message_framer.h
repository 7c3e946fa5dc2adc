#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Cuts a byte stream into JSON messages by bracket depth: a message ends
// whenever the depth returns to zero with something in the buffer. Brackets
// inside strings count too and CR, LF, TAB and NUL are dropped everywhere,
// which the phone app's messages allow (NUL can never be part of a JSON text;
// a phone that ends its messages with one loses nothing). A byte outside any
// object becomes a one-byte "message" that fails to parse. The depth is kept
// across messages (unbalanced garbage stays unbalanced until later input
// balances it).
//
// The buffer holds outside input, so it is bounded: a message that grows past
// kMaxMessageSize is discarded up to the point where its brackets balance,
// and framing goes on from there. The depth is bounded by the same number
// either way: nesting deeper than a message can hold is garbage being
// discarded, and brackets beyond the bound no longer count.
// One framer belongs to one reader thread.
class PhoneMessageFramer {
 public:
  // Far above the largest envelope (a 2048-byte ciphertext in Base64 is
  // 2732 characters).
  static constexpr std::size_t kMaxMessageSize = 16 * 1024;

  using Sink = std::function<void(const std::string& message)>;

  // Feeds one received chunk; `sink` is called once per complete message, in
  // order, before Feed returns.
  void Feed(std::string_view chunk, const Sink& sink);

  // Forgets a partial message and the bracket depth, as at the start of a
  // stream: a new connection never continues the old one's bytes.
  void Reset();

  int depth() const { return m_depth; }
  std::size_t buffered() const { return m_buffer.size(); }

 private:
  static constexpr int kMaxDepth = static_cast<int>(kMaxMessageSize);

  std::string m_buffer;
  int m_depth = 0;            // may go negative on stray closing brackets; |depth| <= kMaxDepth
  bool m_discarding = false;  // inside an oversized message
};
