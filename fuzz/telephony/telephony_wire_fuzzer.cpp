// The byte stream on telephonyd's socket, read as each side reads it: cut
// into frames by the splitter that FrameInput feeds with every read (up to
// its 16 KiB read buffer), each body's header read, and then
//  - as the daemon reads a client's frames: DialogDone with its one
//    field, Request with its operation;
//  - as an application reads the daemon's frames: Message (DecodeMessage),
//    Reply with its result and the fields of a Status reply
//    (DecodeStatus), Refused with its reason, Dialog with its fields.
// The fields of each request are read inside the daemon's request handler,
// between the calls into its runtime, and are not reached here.
//
// Seeds: frames written by FrameWriter, EncodeMessage and EncodeStatus as
// both sides send them (requests of every operation, replies, messages,
// status replies with providers and lines, a dialog, a refusal), several to
// a stream, cut short, with lengths of 0 and past the bound.
//
// Oracles: the same bytes in one piece and in pieces give the same bodies
// and stop at the same malformed length; a decoded message encodes to the
// body it came from; a decoded status encodes, decodes and encodes again to
// the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/quiet_trace.h"
#include "support/random_splits.h"
#include "telephony/telephony_status.h"
#include "telephony/wire_frame.h"
#include "telephony/wire_protocol.h"

using namespace telephony::wire;
using telephony::TelephonyStatus;

namespace {

// FrameInput's read buffer.
constexpr std::size_t kReadSize = 16384;

struct Cut {
  std::vector<std::vector<uint8_t>> bodies;
  bool malformed = false;
};

Cut CutStream(const std::vector<std::string_view>& pieces) {
  FrameSplitter splitter;
  Cut cut;
  std::vector<uint8_t> body;
  for (const std::string_view piece : pieces) {
    splitter.Feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    FrameSplitter::Result result;
    while ((result = splitter.Next(&body)) == FrameSplitter::Result::Frame) cut.bodies.push_back(body);
    if (result == FrameSplitter::Result::Malformed) {
      cut.malformed = true;
      break;  // the reader drops the peer
    }
  }
  return cut;
}

void CheckMessage(const std::vector<uint8_t>& body) {
  FrameReader reader(body.data(), body.size());
  const auto message = DecodeMessage(reader);
  if (!message) return;
  const std::vector<uint8_t> encoded = EncodeMessage(*message);
  // Messages go out with sequence number 0; everything else is the body's.
  const std::size_t header = kLengthBytes + 1 + 4;
  if (encoded.size() != kLengthBytes + body.size() ||
      !std::equal(encoded.begin() + header, encoded.end(), body.begin() + 5)) {
    __builtin_trap();
  }
}

std::vector<uint8_t> EncodedStatus(const TelephonyStatus& status) {
  FrameWriter writer(static_cast<uint8_t>(Kind::Reply), 0);
  EncodeStatus(writer, status);
  return writer.Bytes();
}

void CheckStatusReply(const std::vector<uint8_t>& body) {
  FrameReader reader(body.data(), body.size());
  uint32_t result = 0;
  TelephonyStatus status;
  if (!reader.U32(&result) || !DecodeStatus(reader, &status)) return;
  const std::vector<uint8_t> encoded = EncodedStatus(status);
  if (encoded.empty()) __builtin_trap();
  FrameReader again(encoded.data() + kLengthBytes, encoded.size() - kLengthBytes);
  TelephonyStatus decoded;
  if (!again.ok() || !DecodeStatus(again, &decoded) || EncodedStatus(decoded) != encoded) __builtin_trap();
}

void ReadBody(const std::vector<uint8_t>& body) {
  FrameReader reader(body.data(), body.size());
  if (!reader.ok()) return;
  uint32_t number = 0;
  std::string text;
  std::vector<uint8_t> blob;
  switch (static_cast<Kind>(reader.kind())) {
    case Kind::DialogDone:
      (void)(reader.U32(&number) && reader.AtEnd());
      return;
    case Kind::Request:
      reader.U32(&number);
      return;
    case Kind::Message:
      return CheckMessage(body);
    case Kind::Reply:
      return CheckStatusReply(body);
    case Kind::Refused:
      reader.Text(&text);
      return;
    case Kind::Dialog:
      (void)(reader.U32(&number) && reader.Text(&text) && reader.Text(&text) && reader.Blob(&blob));
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietTrace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const Cut whole = CutStream({stream});
  const Cut pieces = CutStream(fuzzsupport::RandomSplits(stream, kReadSize));
  if (whole.bodies != pieces.bodies || whole.malformed != pieces.malformed) __builtin_trap();
  for (const std::vector<uint8_t>& body : whole.bodies) ReadBody(body);
  return 0;
}
