/*
 * Acts as a test client of the service's wire protocol that records everything it hears. Each
 * action sent gets a new RequestID and an entry in m_requests. ReadOne is the one reader: it files
 * each action result's error under its request and each call state under its CallID. The Wait...
 * methods call ReadOne against one deadline until their condition holds, and fail when the link is
 * gone or a read comes back empty. Missing, Duplicated and OpenCalls then judge the record:
 * requests with no result, with more than one, and calls neither idle nor disconnected. Connect
 * clears the call states but keeps the requests.
 */
#include "integration/ledger_client.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace testsupport {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::chrono::milliseconds Left(Clock::time_point deadline) {
  // Clamped at 0, so a deadline already past gives a read with no wait instead of a negative
  // duration.
  return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

bool LedgerClient::Connect(uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The calls of an earlier connection: a new one is told every call there is.
  m_callStates.clear();
  while (Clock::now() < deadline) {
    // Connected counts only if the keep-alive request also went out.
    m_connected = m_client.Connect(port) && m_client.Send("CKeepAliveRequestInfo", {});
    // The state of every call may come first.
    for (std::string type; m_connected && !(type = ReadOne(Left(deadline))).empty();) {
      if (type == "CKeepAliveResponseInfo") return true;
    }
    // Refused or closed: the service may still be on its way up.
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Each call gets the next number, e.g. ledger-call-3 and then ledger-call-4.
std::string LedgerClient::NewCallId() { return "ledger-call-" + std::to_string(m_nextCall++); }

std::vector<int> LedgerClient::Send(const std::vector<Action>& actions) {
  std::string text;
  std::vector<int> ids;
  for (const Action& action : actions) {
    const int id = m_nextRequest++;
    ids.push_back(id);
    // Recorded before sending, so a result that comes back finds its entry.
    m_requests[id].action = action;
    // All records are joined and go out in one Send; GroupID stays empty.
    text += wiretest::WireRecord("CCallActionInfo", {{"CallID", action.callId},
                                                     {"RequestID", std::to_string(id)},
                                                     {"CallAction", action.action},
                                                     {"PhoneNumber", action.number},
                                                     {"GroupID", ""}});
  }
  // The ids are returned even when the send failed, so these requests show in Missing.
  if (!m_client.Send(text)) m_connected = false;
  return ids;
}

std::string LedgerClient::ReadOne(std::chrono::milliseconds timeout) {
  std::optional<wiretest::WireMessage> message = m_client.Next(timeout);
  if (!message) {
    // The end of the stream stays readable: a look tells a closed link from a quiet one.
    char byte = 0;
    const int fd = m_client.socket().fd();
    const ssize_t peeked = fd < 0 ? 0 : recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Zero bytes is the orderly end and any error other than would-block means a broken link;
    // would-block only means quiet. A socket below 0 counts as closed.
    if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) m_connected = false;
    return {};
  }
  // Counts the text of every message received.
  m_bytes += message->text.size();
  if (message->type == "CCallActionResultInfo") {
    auto found = m_requests.find(std::atoi((*message)["RequestID"].c_str()));
    // A result counts only for a known RequestID with the CallID sent; each one is appended, so a
    // repeated result shows in Duplicated.
    if (found != m_requests.end() && found->second.action.callId == (*message)["CallID"]) {
      found->second.errors.push_back(std::atol((*message)["Error"].c_str()));
    }
  } else if (message->type == "CCallStateInfo") {
    ++m_states;
    // The latest state replaces the earlier one for that call.
    m_callStates[(*message)["CallID"]] = (*message)["LineCallState"];
  }
  return message->type;
}

void LedgerClient::Pump(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Reads until one read comes back empty, because time ran out or the link closed.
  while (m_connected && !ReadOne(Left(deadline)).empty()) {
  }
}

bool LedgerClient::WaitForResult(int request, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (m_requests[request].errors.empty()) {
    if (!m_connected || ReadOne(Left(deadline)).empty()) return false;
  }
  return true;
}

bool LedgerClient::WaitForState(const std::string& callId, const std::string& state,
                                std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto reached = [&] {
    auto found = m_callStates.find(callId);
    return found != m_callStates.end() && found->second == state;
  };
  while (!reached()) {
    if (!m_connected || ReadOne(Left(deadline)).empty()) return false;
  }
  return true;
}

bool LedgerClient::WaitForOpenCall(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (OpenCalls().empty()) {
    if (!m_connected || ReadOne(Left(deadline)).empty()) return false;
  }
  return true;
}

bool LedgerClient::WaitAllAnswered(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!Missing().empty()) {
    if (!m_connected || ReadOne(Left(deadline)).empty()) return false;
  }
  return true;
}

bool LedgerClient::WaitForStates(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Relative to what was already seen: with 7 states so far and count 2, it waits for the 9th.
  const std::size_t goal = m_states + count;
  while (m_states < goal) {
    if (!m_connected || ReadOne(Left(deadline)).empty()) return false;
  }
  return true;
}

std::string LedgerClient::ConnectedCall(const std::string& number, std::chrono::milliseconds timeout,
                                  std::string* problem) {
  const std::string callId = NewCallId();
  const int request = Send({callId, "CALLACTION_MAKECALL", number});
  // ErrorOf gives -1 when no result came, reported as "no result" with the link note; any other
  // nonzero value is quoted as the error.
  if (!WaitForResult(request, timeout) || ErrorOf(request) != 0) {
    *problem = "the client's make-call got " +
               (ErrorOf(request) == -1 ? "no result" + LinkNote() : "error " + std::to_string(ErrorOf(request)));
    return {};
  }
  if (!WaitForState(callId, "LINECALLSTATE_CONNECTED", timeout)) {
    *problem = "the client's call did not connect";
    return {};
  }
  // Returned only once the call is connected; every failure returns an empty id with problem set.
  return callId;
}

bool LedgerClient::Call(const std::string& number, std::chrono::milliseconds timeout, std::string* problem) {
  const std::string callId = ConnectedCall(number, timeout, problem);
  if (callId.empty()) return false;
  const int drop = Send({callId, "CALLACTION_DROP"});
  // The drop's error value is not checked here; the call reaching idle decides.
  if (!WaitForResult(drop, timeout)) {
    *problem = "the client's drop got no result" + LinkNote();
    return false;
  }
  if (!WaitForState(callId, "LINECALLSTATE_IDLE", timeout)) {
    *problem = "the client's call did not end";
    return false;
  }
  return true;
}

bool LedgerClient::EndOpenCalls(std::chrono::milliseconds timeout, std::string* problem) {
  // One deadline for all drops, so many left-over calls share the timeout.
  const auto deadline = Clock::now() + timeout;
  // States still on their way count too.
  Pump(0ms);
  // OpenCalls returns a copy, so states that change during the loop do not disturb it.
  for (const std::string& callId : OpenCalls()) {
    const int drop = Send({callId, "CALLACTION_DROP"});
    if (!WaitForResult(drop, Left(deadline))) {
      *problem = "the drop of the left-over call " + callId + " got no result" + LinkNote();
      return false;
    }
    if (!WaitForState(callId, "LINECALLSTATE_IDLE", Left(deadline))) {
      *problem = "the left-over call " + callId + " did not end";
      return false;
    }
  }
  return true;
}

std::string LedgerClient::LinkNote() const { return m_connected ? "" : " (the service closed the link)"; }

long LedgerClient::ErrorOf(int request) const {
  auto found = m_requests.find(request);
  // -1 both for an unknown request and for one with no result yet; of several results, the first
  // counts.
  return found == m_requests.end() || found->second.errors.empty() ? -1 : found->second.errors.front();
}

std::string LedgerClient::Describe(int request) const {
  // at throws on an unknown id; callers here pass only ids taken from m_requests.
  const Action& action = m_requests.at(request).action;
  return std::to_string(request) + " " + action.action + " " + action.callId;
}

std::vector<std::string> LedgerClient::Missing() const {
  std::vector<std::string> missing;
  for (const auto& [id, request] : m_requests) {
    if (request.errors.empty()) missing.push_back(Describe(id));
  }
  return missing;
}

std::vector<std::string> LedgerClient::Duplicated() const {
  std::vector<std::string> duplicated;
  for (const auto& [id, request] : m_requests) {
    // E.g. "12 CALLACTION_DROP ledger-call-3 x2" for a request answered twice.
    if (request.errors.size() > 1) duplicated.push_back(Describe(id) + " x" + std::to_string(request.errors.size()));
  }
  return duplicated;
}

std::vector<std::string> LedgerClient::OpenCalls() const {
  std::vector<std::string> open;
  for (const auto& [callId, state] : m_callStates) {
    // Any other state, including ones not named here, counts as open.
    if (state != "LINECALLSTATE_IDLE" && state != "LINECALLSTATE_DISCONNECTED") open.push_back(callId);
  }
  return open;
}

}  // namespace testsupport
