#pragma once

#include <memory>
#include <string>

#include "provider/phone_line.h"
#include "provider/shared_mem_link_service.h"
#include "telephony/tapi_contract.h"

// The transport of a line in the BluetoothHFP mode. The hands-free bridge
// holds the phone; this object turns the bridge's messages into the line's
// call states and call information, and the line's requests into messages
// for the bridge, over its own SharedMemLinkService.
//
// The line must outlive this object. Requests come on the telephony
// service's threads; the bridge's messages are handled on the link's reader
// thread. Shut down (or destroy) before the line goes.
class BluetoothHFPClient {
 public:
  explicit BluetoothHFPClient(IPhoneLine* line);
  ~BluetoothHFPClient();
  BluetoothHFPClient(const BluetoothHFPClient&) = delete;
  BluetoothHFPClient& operator=(const BluetoothHFPClient&) = delete;

  // Brings the link up and tells a waiting bridge to attach: 0, or 1 when
  // the link cannot be set up (the line open then fails).
  LONG Connect();
  void ShutdownConnection();

  // Each returns whether the bridge acknowledged its message.
  bool LineAnswer();
  bool LineHold();
  bool LineUnhold();
  // Ends the call locally (IDLE) first, so it ends even without a bridge.
  bool Drop();
  // Asks the bridge to dial and completes `requestID`: 0 and DIALING when
  // acknowledged, else LINEERR_OPERATIONFAILED and the call cleaned up.
  bool MakeCall(DRV_REQUESTID requestID, const std::string& number);

  // One text from the bridge (the link's reader thread calls it). Empty
  // texts, texts that are no message and unknown actions are ignored.
  void HandleMessage(const std::string& text);

 private:
  bool SendAction(int action, const std::string& parameter = {});
  // The line's call, signalled as a new call first when none is present.
  std::shared_ptr<TapiCall> CallCreatedIfNone();
  void HandleOffering(const std::string& number);
  void HandleConnected(const std::string& number);
  void HandleDisconnect();
  void HandleDialing(const std::string& number);
  void HandleNumberUpdate(const std::string& number);
  void HandleNameUpdate(const std::string& name);
  std::string FormatIncomingNumber(const std::string& number);
  std::string FormatOutgoingNumber(const std::string& number);

  IPhoneLine* const m_line;
  SharedMemLinkService m_link;
};
