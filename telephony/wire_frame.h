#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The framing between applications and telephonyd. A frame is a 32-bit
// little-endian body length followed by the body: one kind byte, a 32-bit
// sequence number and the fields of that kind. Fields are 32- and 64-bit
// little-endian numbers and blobs (a 32-bit length, then the bytes). Every
// length is bounded: a body longer than kMaxFrameBody, or a field that runs
// past its body, makes the frame malformed, and whoever reads it drops the
// peer that sent it. No state is kept between frames, so the decoder can be
// fed any bytes.
namespace telephony::wire {

// Large enough for any structure an application asks to be filled
// (kMaxStructureBytes) with room for the frame's own fields.
inline constexpr uint32_t kMaxFrameBody = 1u << 20;
inline constexpr uint32_t kMaxStructureBytes = kMaxFrameBody - 4096;
inline constexpr size_t kLengthBytes = 4;

// Builds one frame; Bytes() is ready to send.
class FrameWriter {
 public:
  FrameWriter(uint8_t kind, uint32_t sequence);

  FrameWriter& U32(uint32_t value);
  FrameWriter& U64(uint64_t value);
  FrameWriter& Blob(const void* data, size_t size);
  FrameWriter& Text(std::string_view text) { return Blob(text.data(), text.size()); }
  // A 32-bit field to be filled in later with Fill; returns its place.
  size_t Placeholder();
  void Fill(size_t place, uint32_t value);

  // The frame with its length in front. A body past kMaxFrameBody cannot
  // be sent: the result is then empty.
  std::vector<uint8_t> Bytes() const;

 private:
  std::vector<uint8_t> m_bytes;  // the length placeholder, then the body
};

// Reads the fields of one body in order. A read past the end fails and
// leaves the reader failed: check ok() (or each result) before trusting
// what was read.
class FrameReader {
 public:
  // `body` must stay alive while the reader is used.
  FrameReader(const uint8_t* body, size_t size);

  uint8_t kind() const { return m_kind; }
  uint32_t sequence() const { return m_sequence; }

  bool U32(uint32_t* value);
  bool U64(uint64_t* value);
  // At most `limit` bytes; a longer blob fails the reader.
  bool Blob(std::vector<uint8_t>* value, uint32_t limit = kMaxFrameBody);
  bool Text(std::string* value, uint32_t limit = 4096);

  // True while every read so far succeeded (the header included).
  bool ok() const { return m_ok; }
  // Every field read and nothing left over.
  bool AtEnd() const { return m_ok && m_at == m_size; }

 private:
  bool Take(size_t count, const uint8_t** at);

  const uint8_t* m_body;
  size_t m_size;
  size_t m_at = 0;
  bool m_ok = true;
  uint8_t m_kind = 0;
  uint32_t m_sequence = 0;
};

// Cuts frames from a byte stream. Feed what arrives; Next gives each
// complete body in order.
class FrameSplitter {
 public:
  enum class Result { Frame, NeedMore, Malformed };

  void Feed(const uint8_t* data, size_t size);
  // Frame: `*body` holds the next body. Malformed: a length of 0 or past
  // kMaxFrameBody; the stream cannot be resynchronised.
  Result Next(std::vector<uint8_t>* body);
  // Bytes held that do not yet make a frame.
  size_t Buffered() const { return m_buffer.size() - m_start; }

 private:
  std::vector<uint8_t> m_buffer;
  size_t m_start = 0;  // first byte not yet handed out
};

}  // namespace telephony::wire
