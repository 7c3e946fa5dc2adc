/*
 * Drives tapictl's interactive mode as a client application and keeps a ledger of its dial and
 * drop requests. Scan reads each new output line once, starting at m_scanned. It adds a request id
 * when that request's ok line appears and counts the LINE_REPLY events for each id. Await, Call
 * and WaitAllReplied call Scan while they wait, so the ledger stays current, and Missing and
 * Duplicated read it afterwards.
 */
#include "integration/road_application.h"

#include <regex>

#include "support/temp_root.h"

namespace testsupport {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool RoadApplication::Start() {
  if (!m_process.Start(BuiltProgram("tapictl"), {"interactive"})) return false;
  m_process.Command("open 0");
  return !Await("ok open device=0", 0, 20s).empty();
}

void RoadApplication::Scan() {
  static const std::regex placed("^ok (dial|drop) request=(\\d+) ");
  static const std::regex reply("^event LINE_REPLY request=(\\d+) ");
  const std::vector<std::string>& lines = m_process.lines();
  for (; m_scanned < lines.size(); ++m_scanned) {
    std::smatch match;
    if (std::regex_search(lines[m_scanned], match, placed)) {
      // emplace leaves an existing count alone, so replies already counted for an id printed
      // before its ok line are kept, and a new id starts at zero.
      m_replies.emplace(match[2].str(), 0);
    } else if (std::regex_search(lines[m_scanned], match, reply)) {
      // A reply may be printed before the request's "ok" line.
      ++m_replies[match[1].str()];
    }
  }
}

std::string RoadApplication::Await(const std::string& part, std::size_t from, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Scan();
    const std::vector<std::string>& lines = m_process.lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i].find(part) != std::string::npos) return lines[i];
    }
    // Later rounds search only the lines that arrived after this pass; for example, with 10 lines
    // already read, the next round starts at index 10.
    from = lines.size();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return {};
    // Any line ends the wait, so the ledger sees every line as it comes;
    // none at all means the time is up or tapictl has ended.
    m_process.WaitForLine("", left);
    if (m_process.lines().size() == from) return {};
  }
}

bool RoadApplication::Call(const std::string& number, std::chrono::milliseconds timeout, std::string* problem) {
  // Searches start at the line count taken before the command, so an earlier dial's ok line or
  // state line cannot match this call.
  const std::size_t from = m_process.lines().size();
  m_process.Command("dial 0 " + number);
  const std::string dialed = Await("ok dial request=", from, timeout);
  std::smatch match;
  // An empty result from a timed-out Await also fails this match.
  if (!std::regex_search(dialed, match, std::regex("call=(\\d+)"))) {
    *problem = "the application could not dial";
    return false;
  }
  const std::string call = match[1];
  if (Await("event LINE_CALLSTATE call=" + call + " state=LINECALLSTATE_CONNECTED", from, timeout).empty()) {
    *problem = "the application's call did not connect";
    return false;
  }
  const std::size_t hangup = m_process.lines().size();
  m_process.Command("hangup " + call);
  if (Await("ok hangup call=" + call, hangup, timeout).empty()) {
    *problem = "the application's call did not end";
    return false;
  }
  return true;
}

bool RoadApplication::WaitAllReplied(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Scan();
    if (Missing().empty()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    const std::size_t before = m_process.lines().size();
    m_process.WaitForLine("", left);
    // No new line within the time left means the wait timed out or tapictl ended, so the unreplied
    // requests stay missing.
    if (m_process.lines().size() == before) return false;
  }
}

std::vector<std::string> RoadApplication::Missing() const {
  std::vector<std::string> missing;
  for (const auto& [request, replies] : m_replies) {
    if (replies == 0) missing.push_back("request " + request);
  }
  return missing;
}

std::vector<std::string> RoadApplication::Duplicated() const {
  std::vector<std::string> duplicated;
  for (const auto& [request, replies] : m_replies) {
    // For example, an id with 3 LINE_REPLY events reads "request 7 x3".
    if (replies > 1) duplicated.push_back("request " + request + " x" + std::to_string(replies));
  }
  return duplicated;
}

std::string RoadApplication::Output() const {
  std::string text;
  for (const std::string& line : m_process.lines()) text += line + "\n";
  return text;
}

}  // namespace testsupport

