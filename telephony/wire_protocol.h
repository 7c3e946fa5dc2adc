#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "telephony/tapi_contract.h"
#include "telephony/telephony_status.h"
#include "telephony/wire_frame.h"

// What applications and telephonyd say to each other in frames
// (wire_frame.h). An application sends Request frames, each with a
// sequence number of its choosing and an Operation as first field; the
// daemon answers each with one Reply frame of the same sequence number
// whose first field is the function's result (a LONG), followed by what
// the function hands back. Replies may come in any order. Besides, the
// daemon sends Message frames (one LINEMESSAGE for one application),
// Dialog frames (a provider dialog to run in the application, answered by
// DialogDone) and a Refused frame, with its reason, before it closes the
// connection of a peer it does not serve.
namespace telephony::wire {

enum class Kind : uint8_t {
  Request = 1,
  Reply = 2,
  Message = 3,
  Refused = 4,
  Dialog = 5,
  DialogDone = 6,
};

// The request fields after the operation, and the reply fields after the
// result, are listed with each.
enum class Operation : uint32_t {
  Initialize = 1,           // name text -> app, devices, version
  Shutdown = 2,             // app
  NegotiateAPIVersion = 3,  // app, device, low, high, flags(1 version, 2 extension) -> version, extension blob
  GetDevCaps = 4,           // app, device, version, structure -> structure
  Open = 5,                 // app, device, flags(1 handle), version, instance u64, privileges -> line
  Close = 6,                // line
  GetLineDevStatus = 7,     // line, structure -> structure
  MakeCall = 8,             // line, flags(1 handle, 2 number, 4 params), number, country, params -> call
  Pickup = 9,               // line, flags(1 handle, 2 number, 4 group), address, number, group -> call
  CallRequest = 10,         // call, which (Runtime::CallRequest)
  DeallocateCall = 11,      // call
  GetCallInfo = 12,         // call, structure -> structure
  GetCallStatus = 13,       // call, structure -> structure
  SetCallPrivilege = 14,    // call, privilege
  Status = 15,              // -> providers, lines, applications (see telephony_status.h)
};

// A structure to fill travels as a flag (present or not) and its total
// size, bounded by kMaxStructureBytes, and comes back as its bytes (the
// fixed part and what the provider used).
inline constexpr uint32_t kStructurePresent = 1;

// One application's message.
struct Message {
  HLINEAPP app = 0;
  LINEMESSAGE message{};
};

std::vector<uint8_t> EncodeMessage(const Message& message);
// From a body of kind Message; nothing when it is malformed.
std::optional<Message> DecodeMessage(FrameReader& reader);

// The fields of a Status reply (after the result). The decoder bounds
// the counts by what the body can hold.
void EncodeStatus(FrameWriter& writer, const TelephonyStatus& status);
bool DecodeStatus(FrameReader& reader, TelephonyStatus* status);

}  // namespace telephony::wire
