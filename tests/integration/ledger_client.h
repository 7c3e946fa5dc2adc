#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "service/network/xml_wire_client.h"

namespace testsupport {

// A client of the line-sharing service written from its wire format (XML
// records framed by the root's closing tag), which keeps a ledger of every
// call action it sent and of the results that came back, matched by request
// id and call id (the service broadcasts every result, the agent's too), so
// "every request got exactly one result" is checked exactly. It reads only
// when one of its calls runs: the other calls of a test keep it current.
class LedgerClient {
 public:
  struct Action {
    std::string callId;
    std::string action;       // "CALLACTION_MAKECALL", "CALLACTION_DROP", ...
    std::string number = "";  // for a make-call
  };

  // Connects and waits until the service answers a keep-alive; false after
  // `timeout`.
  bool Connect(uint16_t port, std::chrono::milliseconds timeout);

  // A call id of this client's own, for a make-call.
  std::string NewCallId();
  // Sends `actions` in one write, each with a request id of its own; the ids.
  std::vector<int> Send(const std::vector<Action>& actions);
  int Send(const Action& action) { return Send(std::vector<Action>{action}).front(); }
  // Makes a call to `number`, waits for its result (success) and CONNECTED,
  // drops it and waits for the drop's result and IDLE; false with the step
  // that failed in *problem.
  bool Call(const std::string& number, std::chrono::milliseconds timeout, std::string* problem);
  // Places a call to `number` and waits until it is CONNECTED; its call id,
  // empty (and *problem) when it did not connect.
  std::string ConnectedCall(const std::string& number, std::chrono::milliseconds timeout, std::string* problem);
  // Drops every call the service reported as not idle (a phone's call that
  // outlived a fault) and waits until each is IDLE.
  bool EndOpenCalls(std::chrono::milliseconds timeout, std::string* problem);

  // Reads until `request` has its result; false after `timeout`.
  bool WaitForResult(int request, std::chrono::milliseconds timeout);
  // Reads until the service reported `state` ("LINECALLSTATE_CONNECTED") for `callId`.
  bool WaitForState(const std::string& callId, const std::string& state, std::chrono::milliseconds timeout);
  // Reads until the service reports a call in a state other than IDLE.
  bool WaitForOpenCall(std::chrono::milliseconds timeout);
  // Reads until every request sent has a result; false after `timeout`.
  bool WaitAllAnswered(std::chrono::milliseconds timeout);
  // Reads until `count` call states more than now arrived.
  bool WaitForStates(std::size_t count, std::chrono::milliseconds timeout);
  // Reads what has arrived, for at most `timeout`.
  void Pump(std::chrono::milliseconds timeout);

  // The "Error" of the first result of `request`; -1 when none came.
  long ErrorOf(int request) const;
  // Requests without a result, and requests with more than one, with their actions.
  std::vector<std::string> Missing() const;
  std::vector<std::string> Duplicated() const;
  std::size_t sent() const { return m_requests.size(); }
  // Calls the service reported and last saw in a state other than IDLE.
  std::vector<std::string> OpenCalls() const;
  std::size_t statesReceived() const { return m_states; }
  std::size_t bytesReceived() const { return m_bytes; }
  // Whether the connection is still open (as far as reading has shown).
  bool connected() const { return m_connected; }

 private:
  struct Request {
    Action action;
    std::vector<long> errors;  // one per result received
  };
  // Takes one message and enters it; its type, empty when none came in
  // time or the link ended.
  std::string ReadOne(std::chrono::milliseconds timeout);
  std::string Describe(int request) const;
  // Why nothing more can come, for a problem's text.
  std::string LinkNote() const;

  wiretest::XmlWireClient m_client;
  std::map<int, Request> m_requests;
  std::map<std::string, std::string> m_callStates;  // call id -> last state
  int m_nextRequest = 1;
  int m_nextCall = 1;
  std::size_t m_states = 0;
  std::size_t m_bytes = 0;
  bool m_connected = false;
};

}  // namespace testsupport
