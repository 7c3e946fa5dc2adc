#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "telephony/tapi_contract.h"

// Stands in for TAPI's two callbacks: records every line event and request
// completion of this process, and answers LINE_NEWCALL with a fresh call
// handle. One recorder per process (the callbacks carry no context).
namespace agenttest {

struct Event {
  HTAPICALL htCall;
  DWORD message;
  DWORD_PTR p1;
  DWORD_PTR p2;
};

void ResetRecorder();
void RecordEvent(HTAPILINE, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);
void RecordCompletion(DRV_REQUESTID requestID, LONG result);

// The call events (line device state changes are kept apart).
std::vector<Event> Events();
// dwParam1 of each LINE_LINEDEVSTATE, in order.
std::vector<DWORD> DeviceStates();
// "NEWCALL", "STATE <hex>", "INFO <hex>" per event, for readable comparisons.
std::vector<std::string> EventNames();
// The result of a request once it was completed in time; nullopt otherwise.
bool WaitForCompletion(DRV_REQUESTID requestID, LONG* result,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
// How often the request was completed so far.
int CompletionCount(DRV_REQUESTID requestID);
// True when `count` device state changes were recorded before `timeout`.
bool WaitForDeviceStates(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The device states other than LINEDEVSTATE_DEVSPECIFIC (which announces a
// changed connection problem), in order: the line's service and connection.
std::vector<DWORD> ServiceStates();
// True when `done` holds over the device states before `timeout`.
bool WaitForDeviceStates(const std::function<bool(const std::vector<DWORD>&)>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
// True when `done` holds over the events before `timeout`.
bool WaitForEvents(const std::function<bool(const std::vector<Event>&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace agenttest
