#pragma once

#include <map>
#include <string>
#include <vector>

#include "desktop/line_catalogue.h"
#include "desktop/line_events.h"
#include "include/zentavrix/phone.h"
#include "telephony/tapi_application.h"

// The state behind one zx_phone handle: one application of the telephony
// runtime, its open lines and the calls it knows, and the translation of
// line messages into the library's events. Used by one thread at a time (the
// event pump runs on its own thread and only queues).
namespace phonelib {

class PhoneSession {
 public:
  PhoneSession() = default;
  // Closes the lines and shuts the application down.
  ~PhoneSession();
  PhoneSession(const PhoneSession&) = delete;
  PhoneSession& operator=(const PhoneSession&) = delete;

  // ZX_PHONE_OK or an error code.
  int Open(const std::string& application);

  // Whether telephonyd serves the session (1) or the providers run here (0).
  int IsServed(int* served) const;

  const std::vector<desktop::LineDescription>& lines() const { return m_lines; }
  int OpenLine(unsigned line);
  int CloseLine(unsigned line);
  int LineState(unsigned line, unsigned* flags);
  int LineProblem(unsigned line, std::string* problem);

  int Dial(unsigned line, const std::string& number, zx_phone_call* call);
  // "answer", "drop", "hold", "unhold" of a known call.
  int Act(zx_phone_call call, LONG (*action)(HCALL));
  int Release(zx_phone_call call);
  int CallState(zx_phone_call call, zx_phone_call_state* state) const;
  int CallLine(zx_phone_call call, unsigned* line) const;
  int CallParty(zx_phone_call call, std::string* number, std::string* name) const;

  int eventFd() const { return m_events.fd(); }
  // The next event of the library's kind; false when none is waiting.
  bool NextEvent(zx_phone_event* event);

 private:
  struct Call {
    unsigned line = 0;
    zx_phone_call_state state = ZX_PHONE_CALL_DIALING;
  };
  // Translates one line message; false when it means nothing to callers.
  bool Translate(const LINEMESSAGE& message, zx_phone_event* event);
  bool LineOf(HLINE handle, unsigned* line) const;

  HLINEAPP m_app = 0;
  std::vector<desktop::LineDescription> m_lines;
  std::map<unsigned, HLINE> m_open;           // line -> handle of the open ones
  std::map<zx_phone_call, Call> m_calls;      // bounded by the calls the lines hold
  std::map<DWORD, zx_phone_call> m_requests;  // outstanding request -> its call
  desktop::LineEventPump m_events;
};

// A runtime result as the library's error code.
int ErrorFromResult(LONG result);
zx_phone_call_state CallStateFrom(DWORD lineCallState);

}  // namespace phonelib
