// The library's C interface: checks its arguments, catches what the C++
// underneath may throw (no exception crosses into C) and forwards to the
// session.
#include <cstring>
#include <new>
#include <string>

#include "desktop/phonelib/phone_session.h"
#include "include/zentavrix/phone.h"

// Gives each zx_phone_ function C linkage and default visibility, so it is exported even when the
// library is built with -fvisibility=hidden.
#define ZX_PHONE_EXPORT extern "C" __attribute__((visibility("default")))

// The opaque session behind the C handle: callers only hold a pointer to it, and deleting it runs
// the PhoneSession destructor, which stops the event thread and shuts the application down.
struct zx_phone {
  phonelib::PhoneSession session;
};

namespace {

// Copies `text` into a caller's buffer, cut to fit and terminated.
int CopyOut(const std::string& text, char* buffer, size_t size) {
  // A missing or zero-sized buffer cannot even hold the terminator, so it is refused and not
  // written.
  if (buffer == nullptr || size == 0) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  // Keeps one byte for the terminator: "hello" into a buffer of size 4 copies "hel", with n = 3.
  const size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  // Cut text is still delivered; only the result tells the caller it was shortened ("hello" with
  // size 4 gives n 3, not 5, so BUFFER_TOO_SMALL).
  return n == text.size() ? ZX_PHONE_OK : ZX_PHONE_ERR_BUFFER_TOO_SMALL;
}

// Runs `body` and turns an exception into an error code: bad_alloc becomes NO_MEMORY, anything
// else FAILED.
template <typename Body>
int Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ZX_PHONE_ERR_NO_MEMORY;
  } catch (...) {
    return ZX_PHONE_ERR_FAILED;
  }
}

}  // namespace

// Each known code has fixed text; any other value, positive or added later, falls to "unknown
// error", so the result is never null.
ZX_PHONE_EXPORT const char* zx_phone_error_text(int error) {
  switch (error) {
    case ZX_PHONE_OK:
      return "success";
    case ZX_PHONE_ERR_INVALID_ARGUMENT:
      return "invalid argument (null pointer, unknown line or call)";
    case ZX_PHONE_ERR_NO_SERVICE:
      return "the telephony service is not available";
    case ZX_PHONE_ERR_LINE_NOT_OPEN:
      return "the line is not open";
    case ZX_PHONE_ERR_LINE_UNAVAILABLE:
      return "the line is not available";
    case ZX_PHONE_ERR_INVALID_NUMBER:
      return "the number is not valid for the line";
    case ZX_PHONE_ERR_CALL_STATE:
      return "the call is not in a state that allows this";
    case ZX_PHONE_ERR_REFUSED:
      return "the line refused the request";
    case ZX_PHONE_ERR_BUFFER_TOO_SMALL:
      return "the buffer is too small; the text was cut";
    case ZX_PHONE_ERR_NO_EVENT:
      return "no event is waiting";
    case ZX_PHONE_ERR_NO_MEMORY:
      return "out of memory";
    case ZX_PHONE_ERR_FAILED:
      return "the operation failed";
    default:
      return "unknown error";
  }
}

ZX_PHONE_EXPORT const char* zx_phone_version(void) {
  return ZENTAVRIX_PHONE_VERSION;
}

// The table follows the zx_phone_call_state numbering 0 to 8, so a state indexes it directly: 4
// gives "connected".
ZX_PHONE_EXPORT const char* zx_phone_call_state_name(int state) {
  static const char* const kNames[] = {"idle",    "offering", "dialing",      "ringback", "connected",
                                       "on hold", "busy",     "disconnected", "other"};
  // The range check keeps values such as 9 or -1 from reading outside the table; they get
  // "unknown".
  return state >= 0 && state <= ZX_PHONE_CALL_OTHER ? kNames[state] : "unknown";
}

ZX_PHONE_EXPORT int zx_phone_open(const char* application, zx_phone** session) {
  // Arguments are checked before anything is written, so a null `session` pointer is never
  // dereferenced.
  if (application == nullptr || session == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  *session = nullptr;
  // *session was set to null above, so any failure here, returned or thrown, leaves the caller a
  // null pointer.
  return Guarded([&]() -> int {
    // A throwing `new` reaches Guarded and comes back as NO_MEMORY.
    auto* opened = new zx_phone;
    const int result = opened->session.Open(application);
    // A session that failed to open is deleted; its destructor stops the pump and shuts the
    // application down only if lineInitializeExA had succeeded.
    if (result != ZX_PHONE_OK) {
      delete opened;
      return result;
    }
    *session = opened;
    return ZX_PHONE_OK;
  });
}

// Deleting runs the PhoneSession destructor, which closes each open line and shuts the application
// down; deleting null does nothing, which gives the documented null case.
ZX_PHONE_EXPORT void zx_phone_close(zx_phone* session) {
  delete session;
}

// The answer comes from the runtime's status, not from this session's own state.
ZX_PHONE_EXPORT int zx_phone_is_served(zx_phone* session, int* served) {
  if (session == nullptr || served == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return Guarded([&]() -> int { return session->session.IsServed(served); });
}

// Lines are numbered from 0 below this count; the name and provider getters refuse any index at or
// above it.
ZX_PHONE_EXPORT int zx_phone_line_count(zx_phone* session, unsigned* count) {
  if (session == nullptr || count == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  *count = static_cast<unsigned>(session->session.lines().size());
  return ZX_PHONE_OK;
}

ZX_PHONE_EXPORT int zx_phone_line_name(zx_phone* session, unsigned line, char* name, size_t size) {
  // Name and provider come from descriptions the session already holds, so the line need not be
  // open; an empty name copies only the terminator.
  if (session == nullptr || line >= session->session.lines().size()) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return CopyOut(session->session.lines()[line].name, name, size);
}

ZX_PHONE_EXPORT int zx_phone_line_provider(zx_phone* session, unsigned line, char* provider, size_t size) {
  if (session == nullptr || line >= session->session.lines().size()) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return CopyOut(session->session.lines()[line].provider, provider, size);
}

// Opening a line that is already open succeeds without a second lineOpen.
ZX_PHONE_EXPORT int zx_phone_line_open(zx_phone* session, unsigned line) {
  if (session == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return Guarded([&]() -> int { return session->session.OpenLine(line); });
}

// Closing also forgets the line's calls for this session, so their identifiers stop being valid.
ZX_PHONE_EXPORT int zx_phone_line_close(zx_phone* session, unsigned line) {
  if (session == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return Guarded([&]() -> int { return session->session.CloseLine(line); });
}

// The session refuses an index past the line count and reports flags 0 for an unopened line.
ZX_PHONE_EXPORT int zx_phone_line_state(zx_phone* session, unsigned line, unsigned* flags) {
  if (session == nullptr || flags == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return Guarded([&]() -> int { return session->session.LineState(line, flags); });
}

ZX_PHONE_EXPORT int zx_phone_line_problem(zx_phone* session, unsigned line, char* problem, size_t size) {
  // The buffer is checked before the session is asked, so a bad buffer costs no status read.
  if (session == nullptr || problem == nullptr || size == 0) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return Guarded([&]() -> int {
    std::string text;
    const int found = session->session.LineProblem(line, &text);
    if (found != ZX_PHONE_OK) return found;
    return CopyOut(text, problem, size);
  });
}

ZX_PHONE_EXPORT int zx_phone_dial(zx_phone* session, unsigned line, const char* number, zx_phone_call* call) {
  // An empty number is refused here, before the line is asked to dial.
  if (session == nullptr || number == nullptr || call == nullptr || number[0] == '\0') {
    return ZX_PHONE_ERR_INVALID_ARGUMENT;
  }
  // On success *call holds the new identifier at once; whether the dial goes through is reported
  // later as events.
  return Guarded([&]() -> int { return session->session.Dial(line, number, call); });
}

ZX_PHONE_EXPORT int zx_phone_answer(zx_phone* session, zx_phone_call call) {
  if (session == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  // lineAnswer and lineDrop take user data, so they are wrapped to fit the one-argument action Act
  // expects; lineHold and lineUnhold fit as they are.
  return Guarded(
      [&]() -> int { return session->session.Act(call, [](HCALL c) { return lineAnswer(c, nullptr, 0); }); });
}

ZX_PHONE_EXPORT int zx_phone_drop(zx_phone* session, zx_phone_call call) {
  if (session == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return Guarded(
      [&]() -> int { return session->session.Act(call, [](HCALL c) { return lineDrop(c, nullptr, 0); }); });
}

ZX_PHONE_EXPORT int zx_phone_hold(zx_phone* session, zx_phone_call call) {
  if (session == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return Guarded([&]() -> int { return session->session.Act(call, &lineHold); });
}

ZX_PHONE_EXPORT int zx_phone_unhold(zx_phone* session, zx_phone_call call) {
  if (session == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return Guarded([&]() -> int { return session->session.Act(call, &lineUnhold); });
}

// Only calls this session knows can be released; their pending requests are forgotten with them.
ZX_PHONE_EXPORT int zx_phone_call_release(zx_phone* session, zx_phone_call call) {
  if (session == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return Guarded([&]() -> int { return session->session.Release(call); });
}

ZX_PHONE_EXPORT int zx_phone_call_state_of(zx_phone* session, zx_phone_call call,
                                           zx_phone_call_state* state) {
  // Reports the state last recorded from line messages; the line itself is not queried.
  if (session == nullptr || state == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return session->session.CallState(call, state);
}

ZX_PHONE_EXPORT int zx_phone_call_line(zx_phone* session, zx_phone_call call, unsigned* line) {
  if (session == nullptr || line == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return session->session.CallLine(call, line);
}

ZX_PHONE_EXPORT int zx_phone_call_party(zx_phone* session, zx_phone_call call, char* number,
                                        size_t number_size, char* name, size_t name_size) {
  // Both buffers are filled even when the first one fails; the first failure wins, so a cut number
  // hides a problem with the name buffer.
  if (session == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  return Guarded([&]() -> int {
    std::string partyNumber, partyName;
    const int found = session->session.CallParty(call, &partyNumber, &partyName);
    if (found != ZX_PHONE_OK) return found;
    const int first = CopyOut(partyNumber, number, number_size);
    const int second = CopyOut(partyName, name, name_size);
    return first != ZX_PHONE_OK ? first : second;
  });
}

// Returns the session's descriptor as it is; a null session gets the negative INVALID_ARGUMENT in
// the same int, which a caller must tell apart from a descriptor.
ZX_PHONE_EXPORT int zx_phone_event_fd(zx_phone* session) {
  return session == nullptr ? ZX_PHONE_ERR_INVALID_ARGUMENT : session->session.eventFd();
}

ZX_PHONE_EXPORT int zx_phone_next_event(zx_phone* session, zx_phone_event* event) {
  if (session == nullptr || event == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  // NextEvent skips messages that make no event, so NO_EVENT means nothing usable was queued.
  return Guarded(
      [&]() -> int { return session->session.NextEvent(event) ? ZX_PHONE_OK : ZX_PHONE_ERR_NO_EVENT; });
}

ZX_PHONE_EXPORT int zx_phone_dispatch(zx_phone* session, zx_phone_event_callback callback, void* user_data) {
  if (session == nullptr || callback == nullptr) return ZX_PHONE_ERR_INVALID_ARGUMENT;
  // Drains until NextEvent finds nothing, so events queued while the callback runs are delivered
  // in the same call.
  return Guarded([&]() -> int {
    zx_phone_event event;
    while (session->session.NextEvent(&event)) callback(session, &event, user_data);
    return ZX_PHONE_OK;
  });
}
