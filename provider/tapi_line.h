#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "provider/bluetooth_hfp_client.h"
#include "provider/cloud_push_sender.h"
#include "provider/line_configuration.h"
#include "provider/line_failure_record.h"
#include "provider/packet_service_layer_base.h"
#include "provider/phone_line.h"
#include "provider/tapi_call.h"
#include "telephony/tapi_contract.h"

class AndroidProvider;

// One open line of the Android provider: the phone as a TAPI line with one
// address and at most one call. Turns TAPI requests into actions of the
// connection mode and reports what is learned about the call through the
// event and completion callbacks TAPI gave the provider.
//
// Every call gets its own call object (TapiCall), whose address is TAPI's
// handle of the call: a dial request and a call the phone reports each make a
// new one the line's current call. The line holds a call while it is current
// and while TAPI holds its handle; CloseCall (TSPI_lineCloseCall) gives it up.
//
// Requests (MakeCall, LineDrop, CloseCall, ...) arrive on the telephony
// service's threads one at a time; the notifications (On...) may arrive from
// any transport thread. The line must outlive its transport; destroying it
// stops its dialling-wait thread first and frees every call object.
class TapiLine : public IPhoneLine {
 public:
  // Creates the first call (idle) and the configuration of the internal line
  // identifier deviceID - deviceIDBase (not loaded yet).
  TapiLine(AndroidProvider* provider, HINSTANCE module, DWORD deviceID, DWORD deviceIDBase, HTAPILINE htLine);
  ~TapiLine() override;
  TapiLine(const TapiLine&) = delete;
  TapiLine& operator=(const TapiLine&) = delete;

  // Set by the provider right after construction, before any request.
  void setEventProc(LINEEVENT eventProc);
  void setCompletitionProc(ASYNC_COMPLETION completionProc);
  void setProviderHandle(HPROVIDER provider);
  // Replaces the Cloud mode's push sender (the one CreateCloudPushSender gave).
  void setCloudPushSender(std::unique_ptr<ICloudPushSender> sender);

  // Reload from / write to the registry.
  // Both first follow the line's settings to another line number when the
  // list before it shrank (the line is known by its permanent identifier).
  void LoadConfiguration() override;
  void SaveConfiguration() override;
  LineConfiguration& getConfiguration() override { return m_configuration; }

  // Opens the connection of the configured mode: 0 on success, 1 when the
  // mode is unknown or its transport cannot be created or connected.
  LONG LineOpen();
  // Ends the connection and any dialling wait; no events follow.
  void LineClose();

  // Dials `destination` (single-byte) for request `requestID`: prepares the
  // number, makes a new call for htCall the current call and stores it in
  // *hdCall (TAPI then holds it until CloseCall), then hands the number to
  // the mode. The request is always completed through the completion
  // callback; returns whether it succeeded (or, for stream transports, was
  // passed on).
  bool MakeCall(DRV_REQUESTID requestID, HTAPICALL htCall, LPHDRVCALL hdCall, const std::string& destination);
  // Always true; each completes its request with 0.
  bool LineDrop(DRV_REQUESTID requestID);
  bool LineAnswer(DRV_REQUESTID requestID);
  bool LineHold(DRV_REQUESTID requestID);
  bool LineUnhold(DRV_REQUESTID requestID);

  bool isCallPresent() const override;
  // Ends the current call locally: state IDLE, no event.
  void CallCleanUp() override;
  // TAPI has closed its handle of `call`: the line lets go of the call, and
  // ends it locally (CallCleanUp) when it is the current call. Closing any
  // other call leaves the current one untouched.
  void CloseCall(TapiCall* call);

  // Notifications from the transports.
  void OnNewCall() override;
  void OnNewCallState(DWORD state) override;
  void OnNewCallInfo(DWORD infoStates) override;
  void OnCallCompletion(DRV_REQUESTID requestID, LONG result) override;
  void OnConnected() override;
  void OnLinkFailure(const LineFailure& failure) override;
  void OnLinkReadable() override;
  void OnDialFailure(const LineFailure& failure) override;

  // Whether the line reaches its phone: the transport is connected (for
  // BluetoothHFP: the link to the bridge is set up), or the mode needs no
  // link (Cloud, Application).
  bool IsLinkConnected() const;
  // Why the last dial or the link failed, in words; empty when nothing did.
  std::string GetFailureText() const { return m_failures.Text(); }

  std::shared_ptr<TapiCall> getCall() const override;
  // Call objects the line holds: the current call and those TAPI has not
  // closed yet.
  std::size_t getCallCount() const;
  HTAPILINE getHTapiLine() const { return m_htLine; }
  // TAPI's handle of the current call.
  HTAPICALL getHTapiCall() const;
  void setHTapiCall(HTAPICALL htCall);
  HPROVIDER getProviderHandle() const { return m_providerHandle; }
  AndroidProvider* getProvider() const { return m_provider; }
  HINSTANCE getModuleHandle() const { return m_module; }
  DWORD getDeviceID() const { return m_deviceID; }
  DWORD getInternalLineID() const { return m_deviceID - m_deviceIDBase; }
  // Dialog instance TAPI returned for the last "run as user" start.
  HTAPIDIALOGINSTANCE getDialogInstance() const { return m_dialogInstance; }
  bool isClosing() const { return m_closing.load(); }

 private:
  // Points the configuration at the line number that holds this line's
  // permanent identifier now, when that is no longer its own.
  void FollowMovedLine();
  void InitTapiCall();
  // Makes a new call with TAPI's handle `htCall` the current call; with
  // `heldByTapi`, the line keeps it until TAPI closes it.
  std::shared_ptr<TapiCall> NewCurrentCall(HTAPICALL htCall, bool heldByTapi);
  // TAPI gave up `call` without closing it (it took no handle).
  void ForgetTapiCall(const TapiCall* call);
  void signalTapiNewCall();
  void SetCallState(DWORD state);
  void SetCallInfo(DWORD infoStates);
  void Complete(DRV_REQUESTID requestID, LONG result);
  void SendEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                 DWORD_PTR param3);
  LONG OpenTransport(int mode);
  bool SendCloudPush(DRV_REQUESTID requestID, const std::string& number);
  bool ExecuteApplication(DRV_REQUESTID requestID, const std::string& number);
  // Cloud and Application: a handed-off call completes its request and shows
  // as dialling for a while; a failed hand-off fails it and ends the call.
  bool FinishHandOff(DRV_REQUESTID requestID, bool handedOff);
  void StartGCM_APP_CommThread();
  void StopDialingWait();
  void SendInitialConnectionMessages();

  AndroidProvider* const m_provider;
  const HINSTANCE m_module;
  const DWORD m_deviceID;
  const DWORD m_deviceIDBase;
  const HTAPILINE m_htLine;
  HPROVIDER m_providerHandle = nullptr;
  std::atomic<LINEEVENT> m_eventProc{nullptr};
  std::atomic<ASYNC_COMPLETION> m_completionProc{nullptr};

  mutable std::mutex m_callMutex;    // guards m_call and m_tapiCalls
  std::shared_ptr<TapiCall> m_call;  // current call, never null
  // Calls whose handle TAPI holds: from LINE_NEWCALL or MakeCall until
  // TSPI_lineCloseCall.
  std::vector<std::shared_ptr<TapiCall>> m_tapiCalls;

  LineConfiguration m_configuration;
  std::unique_ptr<ICloudPushSender> m_cloudPush;
  // WiFi and Bluetooth: created by LineOpen, shut down by LineClose.
  std::unique_ptr<PacketServiceLayerBase> m_transport;
  // BluetoothHFP: created by LineOpen, shut down by LineClose.
  std::unique_ptr<BluetoothHFPClient> m_handsfree;
  LineFailureRecord m_failures;
  std::atomic<DWORD> m_lastCallState{0};  // last state sent with LINE_CALLSTATE
  HTAPIDIALOGINSTANCE m_dialogInstance = nullptr;
  std::atomic<bool> m_closing{false};
  // The store's change stamp when FollowMovedLine last looked: lines only
  // move when the store changes, so most loads need not look.
  std::atomic<uint64_t> m_followedStamp{0};
  platform::Thread m_dialingWait;  // Cloud and Application: IDLE one second after dialling
};
