/*
 * Decodes one request frame and builds its reply. HandleRequest reads the operation code, opens a
 * Reply frame under the request's sequence number and reserves the result field. Handler::Run then
 * reads that operation's arguments, checks every handle against the session before calling the
 * runtime, and appends the out-values; the result is filled in last. A malformed argument or
 * leftover bytes make Run return false, and the caller gets an empty reply. StructureBuffer
 * carries the variable-size structures in both directions.
 */
#include "telephony/daemon/request_handler.h"

#include <algorithm>
#include <string>

#include "telephony/daemon/client_session.h"
#include "telephony/line_runtime.h"
#include "telephony/var_struct.h"
#include "telephony/wire_protocol.h"

namespace telephonyd {

namespace {

using telephony::Runtime;
using telephony::VarHeader;
using telephony::wire::FrameReader;
using telephony::wire::FrameWriter;
using telephony::wire::Kind;
using telephony::wire::Operation;

// A handle the runtime never gives out, to tell whether it wrote one.
constexpr DWORD kUnwritten = 0xFFFFFFFF;

// A structure the peer asked to be filled: as large as it said (bounded),
// and never smaller than the fixed part the runtime reads and writes.
template <typename Structure>
class StructureBuffer {
 public:
  // The peer sends a presence flag and then its total size. A total over kMaxStructureBytes is
  // malformed. With the flag at 0 no buffer is made, so get() gives null to the runtime.
  bool Read(FrameReader& reader) {
    uint32_t present = 0;
    uint32_t total = 0;
    if (!reader.U32(&present) || !reader.U32(&total) || total > telephony::wire::kMaxStructureBytes) {
      return false;
    }
    if (present != 0) {
      m_bytes.assign(std::max<size_t>(total, sizeof(Structure)), 0);
      // The buffer is at least sizeof(Structure) and zero-filled, but dwTotalSize keeps the peer's
      // figure. For example, a total of 16 for LINEDEVCAPS gives a full-size buffer whose header
      // still says 16, so the runtime judges the space by what the application offered.
      reinterpret_cast<VarHeader*>(m_bytes.data())->dwTotalSize = total;
    }
    return true;
  }
  Structure* get() { return m_bytes.empty() ? nullptr : reinterpret_cast<Structure*>(m_bytes.data()); }
  // The fixed part and what the provider used of the rest.
  void Write(FrameWriter& writer) const {
    // An absent structure still writes an empty blob, so the reply's field order is the same
    // either way.
    if (m_bytes.empty()) {
      writer.Blob(nullptr, 0);
      return;
    }
    const DWORD used = reinterpret_cast<const VarHeader*>(m_bytes.data())->dwUsedSize;
    // Sends what the provider reports as used, never less than the header and never more than the
    // buffer. With a 512-byte buffer, used 200 sends 200 bytes, used 0 sends sizeof(VarHeader),
    // and used 4000 sends 512.
    const size_t size = std::min(m_bytes.size(), std::max<size_t>(used, sizeof(VarHeader)));
    writer.Blob(m_bytes.data(), size);
  }

 private:
  std::vector<uint8_t> m_bytes;
};

class Handler {
 public:
  Handler(ClientSession& session, FrameReader& request, FrameWriter& reply, const ApplicationCounter& count)
      : m_session(session), m_runtime(session.runtime()), m_in(request), m_out(reply), m_count(count) {}

  // The result, with the reply's other fields written; false: malformed.
  bool Run(uint32_t operation, LONG* result);

 private:
  LONG Initialize();
  bool AppOk(HLINEAPP app) { return m_session.OwnsApp(app); }
  // A line or call handle passes only when the application owning it, as the runtime records it,
  // belongs to this session.
  bool LineOk(HLINE line) { return AppOk(m_runtime.LineOwner(line)); }
  bool CallOk(HCALL call) { return AppOk(m_runtime.CallOwner(call)); }

  ClientSession& m_session;
  Runtime& m_runtime;
  FrameReader& m_in;
  FrameWriter& m_out;
  const ApplicationCounter& m_count;
};

bool Handler::Run(uint32_t operation, LONG* result) {
  FrameReader& in = m_in;
  // General-purpose argument slots; each case gives them its own meaning.
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;
  uint32_t d = 0;
  uint32_t e = 0;
  switch (static_cast<Operation>(operation)) {
    case Operation::Initialize: {
      std::string name;
      if (!in.Text(&name) || !in.AtEnd()) return false;
      HLINEAPP app = 0;
      DWORD devices = 0;
      DWORD version = 0;
      LINEINITIALIZEEXPARAMS params{};
      params.dwTotalSize = sizeof(params);
      params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
      *result = m_session.AppCount() < ClientSession::kMaxApps
                    ? Runtime::Initialize(&app, name.c_str(), &devices, &version, &params)
                    : LINEERR_RESOURCEUNAVAIL;
      // At kMaxApps the runtime is not called and LINEERR_RESOURCEUNAVAIL is returned. Only a
      // successful Initialize is recorded, so only that application's handle later passes AppOk.
      if (*result == 0) m_session.AddApp(app);
      // The handle, device count and version are written even on failure, so the reply layout does
      // not depend on the result.
      m_out.U32(app).U32(devices).U32(version);
      return true;
    }
    case Operation::Shutdown: {
      if (!in.U32(&a) || !in.AtEnd()) return false;
      if (!AppOk(a)) {
        *result = LINEERR_INVALAPPHANDLE;
        return true;
      }
      *result = Runtime::Shutdown(a);
      // The application leaves the session whatever Shutdown returned.
      m_session.RemoveApp(a);
      return true;
    }
    case Operation::NegotiateAPIVersion: {
      if (!in.U32(&a) || !in.U32(&b) || !in.U32(&c) || !in.U32(&d) || !in.U32(&e) || !in.AtEnd()) return false;
      DWORD version = 0;
      LINEEXTENSIONID extension{};
      *result = AppOk(a) ? m_runtime.NegotiateAPIVersion(a, b, c, d, (e & 1) != 0 ? &version : nullptr,
                                                         (e & 2) != 0 ? &extension : nullptr)
                         : LINEERR_INVALAPPHANDLE;
      m_out.U32(version).Blob(&extension, sizeof(extension));
      return true;
    }
    case Operation::GetDevCaps: {
      StructureBuffer<LINEDEVCAPS> caps;
      if (!in.U32(&a) || !in.U32(&b) || !in.U32(&c) || !caps.Read(in) || !in.AtEnd()) return false;
      *result = AppOk(a) ? m_runtime.GetDevCaps(a, b, c, caps.get()) : LINEERR_INVALAPPHANDLE;
      caps.Write(m_out);
      return true;
    }
    case Operation::Open: {
      uint64_t instance = 0;
      // The callback instance travels as 64 bits so a pointer-sized DWORD_PTR fits. A nonzero `c`
      // asks for the line handle.
      if (!in.U32(&a) || !in.U32(&b) || !in.U32(&c) || !in.U32(&d) || !in.U64(&instance) || !in.U32(&e) ||
          !in.AtEnd())
        return false;
      HLINE line = 0;
      *result = AppOk(a) ? m_runtime.Open(a, b, c != 0 ? &line : nullptr, d, static_cast<DWORD_PTR>(instance), e)
                         : LINEERR_INVALAPPHANDLE;
      m_out.U32(line);
      return true;
    }
    case Operation::Close:
      if (!in.U32(&a) || !in.AtEnd()) return false;
      *result = LineOk(a) ? m_runtime.Close(a) : LINEERR_INVALLINEHANDLE;
      return true;
    case Operation::GetLineDevStatus: {
      StructureBuffer<LINEDEVSTATUS> status;
      if (!in.U32(&a) || !status.Read(in) || !in.AtEnd()) return false;
      *result = LineOk(a) ? m_runtime.GetLineDevStatus(a, status.get()) : LINEERR_INVALLINEHANDLE;
      status.Write(m_out);
      return true;
    }
    case Operation::MakeCall: {
      std::string number;
      std::vector<uint8_t> params;
      if (!in.U32(&a) || !in.U32(&b) || !in.Text(&number, telephony::wire::kMaxFrameBody) || !in.U32(&c) ||
          !in.Blob(&params, telephony::wire::kMaxStructureBytes) || !in.AtEnd())
        return false;
      // The parameters as long as they came, and never shorter than their fixed part.
      const auto received = static_cast<DWORD>(params.size());
      // Short parameters are zero-padded to the fixed part while dwTotalSize keeps the received
      // length. For example, 10 bytes become a full LINECALLPARAMS whose header says 10.
      params.resize(std::max(params.size(), sizeof(LINECALLPARAMS)));
      reinterpret_cast<LINECALLPARAMS*>(params.data())->dwTotalSize = received;
      // kUnwritten tells the reply whether the runtime stored a handle. The reply sends a flag of
      // 1 with the handle, or 0 and 0.
      HCALL call = kUnwritten;
      *result = LineOk(a) ? m_runtime.MakeCall(a, (b & 1) != 0 ? &call : nullptr,
                                               (b & 2) != 0 ? number.c_str() : nullptr, c,
                                               (b & 4) != 0 ? reinterpret_cast<LINECALLPARAMS*>(params.data())
                                                            : nullptr)
                          : LINEERR_INVALLINEHANDLE;
      m_out.U32(call != kUnwritten ? 1 : 0).U32(call != kUnwritten ? call : 0);
      return true;
    }
    case Operation::Pickup: {
      std::string number;
      std::string group;
      if (!in.U32(&a) || !in.U32(&b) || !in.U32(&c) || !in.Text(&number, telephony::wire::kMaxFrameBody) ||
          !in.Text(&group, telephony::wire::kMaxFrameBody) || !in.AtEnd())
        return false;
      HCALL call = kUnwritten;
      *result = LineOk(a) ? m_runtime.Pickup(a, c, (b & 1) != 0 ? &call : nullptr,
                                             (b & 2) != 0 ? number.c_str() : nullptr,
                                             (b & 4) != 0 ? group.c_str() : nullptr)
                          : LINEERR_INVALLINEHANDLE;
      m_out.U32(call != kUnwritten ? 1 : 0).U32(call != kUnwritten ? call : 0);
      return true;
    }
    case Operation::CallRequest:
      // A request code above Unhold is malformed, so the cast below only sees values up to the
      // last named request.
      if (!in.U32(&a) || !in.U32(&b) || !in.AtEnd() || b > static_cast<uint32_t>(Runtime::CallRequest::Unhold))
        return false;
      *result = CallOk(a) ? m_runtime.RequestOnCall(a, static_cast<Runtime::CallRequest>(b))
                          : LINEERR_INVALCALLHANDLE;
      return true;
    case Operation::DeallocateCall:
      if (!in.U32(&a) || !in.AtEnd()) return false;
      *result = CallOk(a) ? m_runtime.DeallocateCall(a) : LINEERR_INVALCALLHANDLE;
      return true;
    case Operation::GetCallInfo: {
      StructureBuffer<LINECALLINFO> info;
      if (!in.U32(&a) || !info.Read(in) || !in.AtEnd()) return false;
      *result = CallOk(a) ? m_runtime.GetCallInfo(a, info.get()) : LINEERR_INVALCALLHANDLE;
      info.Write(m_out);
      return true;
    }
    case Operation::GetCallStatus: {
      StructureBuffer<LINECALLSTATUS> status;
      if (!in.U32(&a) || !status.Read(in) || !in.AtEnd()) return false;
      *result = CallOk(a) ? m_runtime.GetCallStatus(a, status.get()) : LINEERR_INVALCALLHANDLE;
      status.Write(m_out);
      return true;
    }
    case Operation::SetCallPrivilege:
      if (!in.U32(&a) || !in.U32(&b) || !in.AtEnd()) return false;
      *result = CallOk(a) ? m_runtime.SetCallPrivilege(a, b) : LINEERR_INVALCALLHANDLE;
      return true;
    case Operation::Status: {
      // Status checks no handle: any peer the server accepted may ask. The application count comes
      // from the server's counter, not from the runtime.
      if (!in.AtEnd()) return false;
      telephony::TelephonyStatus status;
      m_runtime.Describe(&status);
      status.applications = m_count();
      *result = 0;
      telephony::wire::EncodeStatus(m_out, status);
      return true;
    }
  }
  // An unknown operation code counts as malformed.
  return false;
}

}  // namespace

std::vector<uint8_t> HandleRequest(ClientSession& session, FrameReader& request,
                                   const ApplicationCounter& countApplications) {
  uint32_t operation = 0;
  if (!request.U32(&operation)) {
    // A frame too short to hold an operation code gets no reply.
    return {};
  }
  FrameWriter reply(static_cast<uint8_t>(Kind::Reply), request.sequence());
  // The result is known only after Run, so its slot is reserved first and filled in at the end.
  const size_t resultField = reply.Placeholder();  // the result comes first
  LONG result = 0;
  Handler handler(session, request, reply, countApplications);
  if (!handler.Run(operation, &result)) {
    return {};
  }
  reply.Fill(resultField, static_cast<uint32_t>(result));
  return reply.Bytes();
}

}  // namespace telephonyd
