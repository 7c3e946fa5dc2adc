/*
 * Builds and parses length-prefixed frames: a little-endian length of kLengthBytes bytes, then a
 * body made of a kind byte, a 32-bit sequence and the fields. FrameWriter appends fields after a
 * zeroed prefix that Bytes fills in. FrameReader walks a body with a cursor and a failure flag
 * that stays set once raised. FrameSplitter cuts a received byte stream into bodies.
 */
#include "telephony/wire_frame.h"

#include <cstring>

namespace telephony::wire {

namespace {

// Least significant byte first: 0x0102 written in 4 bytes is 02 01 00 00.
void PutLe(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out->push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

uint64_t GetLe(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  // Reads from the last byte down, so at[0] ends up as the low byte.
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8) | at[i];
  }
  return value;
}

}  // namespace

FrameWriter::FrameWriter(uint8_t kind, uint32_t sequence) {
  m_bytes.assign(kLengthBytes, 0);
  m_bytes.push_back(kind);
  PutLe(&m_bytes, sequence, 4);
}

FrameWriter& FrameWriter::U32(uint32_t value) {
  PutLe(&m_bytes, value, 4);
  return *this;
}

FrameWriter& FrameWriter::U64(uint64_t value) {
  PutLe(&m_bytes, value, 8);
  return *this;
}

FrameWriter& FrameWriter::Blob(const void* data, size_t size) {
  PutLe(&m_bytes, size, 4);
  const auto* bytes = static_cast<const uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), bytes, bytes + size);
  return *this;
}

// Reserves a zero 32-bit field and returns its position, for a value known only after later fields
// are written; Fill overwrites it in the same byte order.
size_t FrameWriter::Placeholder() {
  const size_t place = m_bytes.size();
  PutLe(&m_bytes, 0, 4);
  return place;
}

void FrameWriter::Fill(size_t place, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    m_bytes[place + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

std::vector<uint8_t> FrameWriter::Bytes() const {
  // The length counts only the body; above kMaxFrameBody the result is empty.
  const size_t body = m_bytes.size() - kLengthBytes;
  if (body > kMaxFrameBody) {
    return {};
  }
  std::vector<uint8_t> frame = m_bytes;
  for (size_t i = 0; i < kLengthBytes; ++i) {
    frame[i] = static_cast<uint8_t>(body >> (8 * i));
  }
  return frame;
}

FrameReader::FrameReader(const uint8_t* body, size_t size) : m_body(body), m_size(size) {
  const uint8_t* at = nullptr;
  // A body shorter than 5 bytes leaves the reader failed, with the kind and sequence unread.
  if (Take(1, &at)) {
    m_kind = *at;
  }
  if (Take(4, &at)) {
    m_sequence = static_cast<uint32_t>(GetLe(at, 4));
  }
}

bool FrameReader::Take(size_t count, const uint8_t** at) {
  // Written as a subtraction so that m_at + count cannot overflow. Once m_ok is false, every later
  // read fails.
  if (!m_ok || count > m_size - m_at) {
    m_ok = false;
    return false;
  }
  *at = m_body + m_at;
  m_at += count;
  return true;
}

bool FrameReader::U32(uint32_t* value) {
  const uint8_t* at = nullptr;
  if (!Take(4, &at)) return false;
  *value = static_cast<uint32_t>(GetLe(at, 4));
  return true;
}

bool FrameReader::U64(uint64_t* value) {
  const uint8_t* at = nullptr;
  if (!Take(8, &at)) return false;
  *value = GetLe(at, 8);
  return true;
}

bool FrameReader::Blob(std::vector<uint8_t>* value, uint32_t limit) {
  uint32_t size = 0;
  const uint8_t* at = nullptr;
  if (!U32(&size)) return false;
  // A stated size above limit fails the reader before any of its bytes are taken.
  if (size > limit) {
    m_ok = false;
    return false;
  }
  if (!Take(size, &at)) return false;
  value->assign(at, at + size);
  return true;
}

bool FrameReader::Text(std::string* value, uint32_t limit) {
  std::vector<uint8_t> bytes;
  if (!Blob(&bytes, limit)) return false;
  value->assign(bytes.begin(), bytes.end());
  return true;
}

void FrameSplitter::Feed(const uint8_t* data, size_t size) {
  // Handed-out bytes are dropped before the buffer grows, so it holds at
  // most one frame and one read.
  if (m_start > 0) {
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
  }
  m_buffer.insert(m_buffer.end(), data, data + size);
}

FrameSplitter::Result FrameSplitter::Next(std::vector<uint8_t>* body) {
  if (Buffered() < kLengthBytes) {
    return Result::NeedMore;
  }
  const uint64_t length = GetLe(m_buffer.data() + m_start, static_cast<int>(kLengthBytes));
  // A zero or oversized length is refused from the prefix alone, without waiting for its bytes.
  if (length == 0 || length > kMaxFrameBody) {
    return Result::Malformed;
  }
  if (Buffered() - kLengthBytes < length) {
    return Result::NeedMore;
  }
  const uint8_t* first = m_buffer.data() + m_start + kLengthBytes;
  body->assign(first, first + length);
  // Handed-out bytes stay in the buffer until the next Feed drops them.
  m_start += kLengthBytes + length;
  return Result::Frame;
}

}  // namespace telephony::wire
