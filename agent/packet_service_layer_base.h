#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "service/records/message_framer.h"
#include "telephony/tapi_contract.h"

class CCallActionResultInfo;
class CCallStateInfo;
class CProviderTapiLine;
struct CProviderTapiCall;

// The agent's conversation with the line-sharing service, apart from the
// transport: call actions sent as CCallActionInfo and awaited as
// CCallActionResultInfo, and the service's call states turned into TAPI
// events on the line.
//
// A request runs on the calling TAPI thread and completes its TAPI request
// before it returns. Its wait belongs to this object alone, and a result
// counts only when both its RequestID and its CallID are the awaited ones:
// the service sends every result to every client, and another client's
// request numbers are its own. The transport feeds received bytes to
// HandleMessage from one receive thread. The line must outlive this object.
class CPacketServiceLayerBase {
 public:
  // How long a request waits for the service's result.
  static constexpr std::chrono::milliseconds kActionResultTimeout{5000};
  // How long the receive thread holds back the messages after a result
  // until the waiting request has acted on it, so the request's own state
  // report cannot overtake the service's next state of the call.
  static constexpr std::chrono::milliseconds kResultHandOverTimeout{1000};

  explicit CPacketServiceLayerBase(CProviderTapiLine* line);
  virtual ~CPacketServiceLayerBase();
  CPacketServiceLayerBase(const CPacketServiceLayerBase&) = delete;
  CPacketServiceLayerBase& operator=(const CPacketServiceLayerBase&) = delete;

  // Closes the transport and clears the connected flag.
  virtual void ShutdownConnectionLayer() = 0;
  // One connection attempt: 0, or LINEERR_OPERATIONFAILED.
  virtual LONG Connect() = 0;
  // Connects again after a loss, until connected or shut down.
  virtual void Reconnect() = 0;
  // Writes one message text; false when it could not be sent.
  virtual bool SendRawMessage(const std::string& text) = 0;

  // Requests. Each completes TAPI's request through the line: 0, the
  // service's Error, or LINEERR_OPERATIONFAILED when not connected or
  // without an answer in time. A failed make call or pickup abandons its
  // call (the line keeps the record until TAPI closes it; not when the
  // request was refused for want of a connection).
  bool MakeCall(CProviderTapiCall* call, DRV_REQUESTID requestID, const std::string& destination);
  bool Pickup(CProviderTapiCall* call, DRV_REQUESTID requestID, const std::string& destination,
              const std::string& groupID);
  bool LineAnswer(CProviderTapiCall* call, DRV_REQUESTID requestID);
  bool Drop(CProviderTapiCall* call, DRV_REQUESTID requestID);
  bool LineHold(CProviderTapiCall* call, DRV_REQUESTID requestID);
  bool LineUnhold(CProviderTapiCall* call, DRV_REQUESTID requestID);
  bool PerformStandardCallAction(CProviderTapiCall* call, DRV_REQUESTID requestID, int callAction);
  // Asks the service to report every call again; waits for nothing.
  void RequestCallState();

  // Line close: no reconnect from now on; a waiting request and a reconnect
  // pause end at once.
  void ShutdownConnection();

  // Received bytes of the current connection, in order; receive thread
  // only. False when they overran the longest message without one ending
  // (the peer does not speak the protocol); what was pending is dropped.
  bool HandleMessage(std::string_view chunk);

  bool IsConnected() const { return m_connected; }
  bool IsShuttingDown() const { return m_shutdown; }

 protected:
  enum class RequestKind { Standard, MakeCall, Pickup };

  // Forgets a partial message of an earlier connection; call before the
  // receive thread of a new connection starts.
  void ResetReceiveState();
  // Sleeps up to `pause`; false when shutdown ended it early.
  bool PauseUnlessShutdown(std::chrono::milliseconds pause);
  CProviderTapiLine* tapiLine() const { return _tapiLine; }

  std::atomic<bool> m_shutdown{false};
  std::atomic<bool> m_connecting{false};
  std::atomic<bool> m_connected{false};

 private:
  bool PerformCallAction(CProviderTapiCall* call, DRV_REQUESTID requestID, int callAction, RequestKind kind,
                         const std::string& phoneNumber, const std::string& groupID);
  // Sends the action and waits for its result; nullopt without one.
  std::optional<LONG> SendAndAwait(const std::string& text, DRV_REQUESTID requestID, const std::string& callID);
  // Lets the receive thread go on after a result was acted on.
  void ReleaseResult();
  void ParseMessage(const xmls::RecordText& message, std::string_view text);
  void HandleLineCallState(const CCallStateInfo& received);
  void HandleActionResult(const CCallActionResultInfo& result);

  CProviderTapiLine* const _tapiLine;
  std::unique_ptr<CMessageFramer> m_framer;  // receive thread only (and before it starts)

  std::mutex m_waitMutex;  // guards the fields below and the shutdown wake-up
  std::condition_variable m_waitChanged;
  bool m_waiting = false;           // a request awaits its result
  DRV_REQUESTID _actionRequestID = 0;
  std::string m_actionCallID;       // CallID of the awaited result
  std::optional<LONG> _actionResult;  // Error of the matching result, once it came
};
