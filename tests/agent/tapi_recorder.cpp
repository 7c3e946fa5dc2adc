/*
 * Collects everything the line reports through its TAPI callbacks into one process-wide Recorder
 * guarded by a single mutex, and lets tests wait on it. RecordEvent and RecordCompletion append
 * under the lock and then wake every waiter. The wait functions check their predicate under the
 * same lock before sleeping and on each wake, so a record made before the wait began is still
 * seen. Readers get copies. ResetRecorder clears the lists but not the call handle counter.
 */
#include "tapi_recorder.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

namespace agenttest {

namespace {

struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Event> events;
  std::vector<DWORD> deviceStates;
  std::multimap<DRV_REQUESTID, LONG> completions;
  // Handles given to new calls start here and rise by one: 0x100, 0x101, and so on.
  std::uintptr_t nextCall = 0x100;
};

Recorder& recorder() {
  // A function-local static is built once on first use, and C++ makes that first construction
  // thread-safe.
  static Recorder instance;
  return instance;
}

}  // namespace

void ResetRecorder() {
  std::lock_guard lock(recorder().mutex);
  recorder().events.clear();
  recorder().deviceStates.clear();
  recorder().completions.clear();
}

void RecordEvent(HTAPILINE, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR) {
  Recorder& r = recorder();
  {
    std::lock_guard lock(r.mutex);
    // For LINE_NEWCALL, p2 points to where the line expects the handle of the new call; it is
    // written before the event is stored.
    if (message == LINE_NEWCALL) *reinterpret_cast<HTAPICALL*>(p2) = reinterpret_cast<HTAPICALL>(r.nextCall++);
    // Device state changes go to their own list, with the state taken from p1, and never appear
    // among the events.
    if (message == LINE_LINEDEVSTATE) {
      r.deviceStates.push_back(static_cast<DWORD>(p1));
    } else {
      r.events.push_back({htCall, message, p1, p2});
    }
  }
  r.changed.notify_all();
}

void RecordCompletion(DRV_REQUESTID requestID, LONG result) {
  Recorder& r = recorder();
  {
    std::lock_guard lock(r.mutex);
    // A multimap keeps repeated completions of one request, so CompletionCount can see them.
    r.completions.emplace(requestID, result);
  }
  r.changed.notify_all();
}

std::vector<Event> Events() {
  std::lock_guard lock(recorder().mutex);
  return recorder().events;
}

std::vector<DWORD> DeviceStates() {
  std::lock_guard lock(recorder().mutex);
  return recorder().deviceStates;
}

std::vector<std::string> EventNames() {
  std::vector<std::string> names;
  for (const Event& event : Events()) {
    char text[32];
    if (event.message == LINE_NEWCALL) {
      std::snprintf(text, sizeof text, "NEWCALL");
    } else {
      // p1 is printed in hex, so a call state event with p1 of 0x4 reads "STATE 4"; every other
      // message reads "INFO".
      std::snprintf(text, sizeof text, "%s %lx", event.message == LINE_CALLSTATE ? "STATE" : "INFO",
                    static_cast<unsigned long>(event.p1));
    }
    names.emplace_back(text);
  }
  return names;
}

bool WaitForCompletion(DRV_REQUESTID requestID, LONG* result, std::chrono::milliseconds timeout) {
  Recorder& r = recorder();
  std::unique_lock lock(r.mutex);
  // On timeout the result is left unchanged.
  if (!r.changed.wait_for(lock, timeout, [&] { return r.completions.count(requestID) > 0; })) return false;
  *result = r.completions.find(requestID)->second;
  return true;
}

int CompletionCount(DRV_REQUESTID requestID) {
  std::lock_guard lock(recorder().mutex);
  return static_cast<int>(recorder().completions.count(requestID));
}

bool WaitForDeviceStates(std::size_t count, std::chrono::milliseconds timeout) {
  Recorder& r = recorder();
  std::unique_lock lock(r.mutex);
  // This counts every device state, LINEDEVSTATE_DEVSPECIFIC included.
  return r.changed.wait_for(lock, timeout, [&] { return r.deviceStates.size() >= count; });
}

std::vector<DWORD> ServiceStates() {
  std::vector<DWORD> states = DeviceStates();
  // The remaining states keep their order.
  std::erase(states, static_cast<DWORD>(LINEDEVSTATE_DEVSPECIFIC));
  return states;
}

bool WaitForDeviceStates(const std::function<bool(const std::vector<DWORD>&)>& done,
                         std::chrono::milliseconds timeout) {
  Recorder& r = recorder();
  std::unique_lock lock(r.mutex);
  // The predicate runs with the mutex held, so it must not call Events, DeviceStates or anything
  // else here that takes the same lock.
  return r.changed.wait_for(lock, timeout, [&] { return done(r.deviceStates); });
}

bool WaitForEvents(const std::function<bool(const std::vector<Event>&)>& done, std::chrono::milliseconds timeout) {
  Recorder& r = recorder();
  std::unique_lock lock(r.mutex);
  return r.changed.wait_for(lock, timeout, [&] { return done(r.events); });
}

}  // namespace agenttest
