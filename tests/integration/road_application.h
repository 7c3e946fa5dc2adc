#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "support/interactive_process.h"

namespace testsupport {

// The client's application on the road: tapictl in its interactive mode,
// with the agent's line 0 open, in the root that is current at Start. It
// keeps a ledger of the requests it placed (dial and drop) and of the
// LINE_REPLY each got, read from what tapictl prints.
class RoadApplication {
 public:
  // Starts tapictl and opens line 0; false when the line does not open.
  bool Start();

  // Dials `number`, waits until the client sees the call CONNECTED, hangs
  // up and waits until it is IDLE; false with the step that failed in
  // *problem.
  bool Call(const std::string& number, std::chrono::milliseconds timeout, std::string* problem);

  // Waits until every request placed has its reply; false after `timeout`.
  bool WaitAllReplied(std::chrono::milliseconds timeout);
  // Requests without a reply, and requests with more than one.
  std::vector<std::string> Missing() const;
  std::vector<std::string> Duplicated() const;
  std::size_t placed() const { return m_replies.size(); }

  pid_t pid() const { return m_process.pid(); }
  // What tapictl printed so far.
  std::string Output() const;

 private:
  // Reads new lines (for at most `timeout`) into the ledger; the first line
  // from line `from` on that holds `part`, empty when none came.
  std::string Await(const std::string& part, std::size_t from, std::chrono::milliseconds timeout);
  void Scan();

  InteractiveProcess m_process;
  std::map<std::string, int> m_replies;  // request id placed -> replies seen
  std::size_t m_scanned = 0;             // lines of m_process entered into the ledger
};

}  // namespace testsupport
