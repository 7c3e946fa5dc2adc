/*
 * Encodes and decodes the Message frame and the fields of a Status reply on top of FrameWriter and
 * FrameReader. EncodeMessage returns a complete frame. DecodeMessage expects a reader that has
 * already taken the kind and sequence, and it accepts a body only if every field is present and
 * nothing follows. EncodeStatus and DecodeStatus carry a provider count, then fixed provider
 * records, then a line count and line records, then the application count. The decoder rejects any
 * count the body could not hold before it allocates. The pointer-sized LINEMESSAGE fields always
 * travel as 64-bit values.
 */
#include "telephony/wire_protocol.h"

namespace telephony::wire {

std::vector<uint8_t> EncodeMessage(const Message& message) {
  const LINEMESSAGE& m = message.message;
  // Sequence 0, since a Message frame answers no request. The fields are written in exactly the
  // order DecodeMessage reads them.
  return FrameWriter(static_cast<uint8_t>(Kind::Message), 0)
      .U32(message.app)
      .U32(m.hDevice)
      .U32(m.dwMessageID)
      .U64(m.dwCallbackInstance)
      .U64(m.dwParam1)
      .U64(m.dwParam2)
      .U64(m.dwParam3)
      .Bytes();
}

std::optional<Message> DecodeMessage(FrameReader& reader) {
  Message out;
  uint64_t instance = 0;
  uint64_t p1 = 0;
  uint64_t p2 = 0;
  uint64_t p3 = 0;
  // Each read advances the reader, so the short-circuit stops at the first failure. AtEnd also
  // rejects a body with bytes left over.
  if (!reader.U32(&out.app) || !reader.U32(&out.message.hDevice) || !reader.U32(&out.message.dwMessageID) ||
      !reader.U64(&instance) || !reader.U64(&p1) || !reader.U64(&p2) || !reader.U64(&p3) || !reader.AtEnd()) {
    return std::nullopt;
  }
  // Where DWORD_PTR is 32 bits wide, this cast keeps only the low half of each 64-bit value.
  out.message.dwCallbackInstance = static_cast<DWORD_PTR>(instance);
  out.message.dwParam1 = static_cast<DWORD_PTR>(p1);
  out.message.dwParam2 = static_cast<DWORD_PTR>(p2);
  out.message.dwParam3 = static_cast<DWORD_PTR>(p3);
  return out;
}

void EncodeStatus(FrameWriter& writer, const TelephonyStatus& status) {
  writer.U32(static_cast<uint32_t>(status.providers.size()));
  for (const TelephonyStatus::Provider& p : status.providers) {
    writer.U32(p.permanentId).Text(p.fileName).U32(p.loaded ? 1 : 0).U32(p.lineBase).U32(p.lines);
  }
  writer.U32(static_cast<uint32_t>(status.lines.size()));
  for (const TelephonyStatus::Line& l : status.lines) {
    writer.U32(l.deviceId).U32(l.permanentProviderId).U32(l.opens);
  }
  writer.U32(status.applications);
}

bool DecodeStatus(FrameReader& reader, TelephonyStatus* status) {
  uint32_t count = 0;
  // A provider takes at least 20 bytes: four U32 fields plus the text's length word. A count above
  // kMaxFrameBody / 20 therefore cannot fit, and it is rejected before assign allocates.
  if (!reader.U32(&count) || count > kMaxFrameBody / 20) return false;
  status->providers.assign(count, {});
  for (TelephonyStatus::Provider& p : status->providers) {
    uint32_t loaded = 0;
    if (!reader.U32(&p.permanentId) || !reader.Text(&p.fileName) || !reader.U32(&loaded) ||
        !reader.U32(&p.lineBase) || !reader.U32(&p.lines)) {
      return false;
    }
    p.loaded = loaded != 0;
  }
  // Each line record is three U32 fields, or 12 bytes, which bounds the count the same way.
  if (!reader.U32(&count) || count > kMaxFrameBody / 12) return false;
  status->lines.assign(count, {});
  for (TelephonyStatus::Line& l : status->lines) {
    if (!reader.U32(&l.deviceId) || !reader.U32(&l.permanentProviderId) || !reader.U32(&l.opens)) return false;
  }
  // The application count is the last field, so AtEnd here fails a body with trailing bytes.
  return reader.U32(&status->applications) && reader.AtEnd();
}

}  // namespace telephony::wire
