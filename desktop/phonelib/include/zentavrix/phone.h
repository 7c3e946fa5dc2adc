/*
 * Zentavrix phone library: the telephone lines of the Zentavrix telephony
 * suite for other applications.
 *
 * A session (zx_phone) is one application of the telephony runtime. It is
 * served by the telephonyd host when one answers, otherwise the line
 * providers are loaded into the calling process (the environment variable
 * ZENTAVRIX_TELEPHONY=server|embedded forces either).
 *
 * Lines are numbered 0 .. zx_phone_line_count() - 1. Calls are identified by
 * a zx_phone_call, valid from the event or function that gave it until
 * zx_phone_call_release().
 *
 * Every function returns ZX_PHONE_OK (0) or a negative zx_phone_error;
 * zx_phone_error_text() says what a code means. Strings are UTF-8, copied
 * into the caller's buffer and always terminated; a buffer too small gets as
 * much as fits and ZX_PHONE_ERR_BUFFER_TOO_SMALL.
 *
 * Threads: a session may be used by one thread at a time; different sessions
 * may be used from different threads at once.
 *
 * Events: zx_phone_event_fd() is a descriptor that is readable while events
 * are waiting; add it to a poll(), GLib (g_unix_fd_add) or Qt
 * (QSocketNotifier) loop and call zx_phone_next_event() or
 * zx_phone_dispatch() when it is readable. Never read from it yourself.
 *
 * The interface is C with a stable binary interface: sessions are opaque,
 * and the one structure the library fills (zx_phone_event) keeps reserved
 * room, so later versions of the same major version stay compatible.
 */
#ifndef ZENTAVRIX_PHONE_H
#define ZENTAVRIX_PHONE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZX_PHONE_VERSION_MAJOR 1
#define ZX_PHONE_VERSION_MINOR 1

/* Results. New codes may be added; treat unknown negative values as failures. */
typedef enum zx_phone_error {
  ZX_PHONE_OK = 0,
  ZX_PHONE_ERR_INVALID_ARGUMENT = -1, /* a null pointer, unknown line or call, bad size */
  ZX_PHONE_ERR_NO_SERVICE = -2,       /* the telephony runtime could not start or its host went away */
  ZX_PHONE_ERR_LINE_NOT_OPEN = -3,    /* the line must be opened first */
  ZX_PHONE_ERR_LINE_UNAVAILABLE = -4, /* the line is out of service or cannot be opened */
  ZX_PHONE_ERR_INVALID_NUMBER = -5,   /* the line does not take the number */
  ZX_PHONE_ERR_CALL_STATE = -6,       /* the call is not in a state that allows this */
  ZX_PHONE_ERR_REFUSED = -7,          /* the line refused the request */
  ZX_PHONE_ERR_BUFFER_TOO_SMALL = -8, /* the text was cut to fit */
  ZX_PHONE_ERR_NO_EVENT = -9,         /* no event is waiting */
  ZX_PHONE_ERR_NO_MEMORY = -10,
  ZX_PHONE_ERR_FAILED = -11           /* any other failure */
} zx_phone_error;

/* What `error` means, in English; never null, also for unknown codes. */
const char* zx_phone_error_text(int error);

/* The library's version as "MAJOR.MINOR.PATCH". */
const char* zx_phone_version(void);

typedef struct zx_phone zx_phone;
typedef uint32_t zx_phone_call;

/* Starts a session named `application` (shown by the host's status).
 * On success *session must be closed with zx_phone_close(). */
int zx_phone_open(const char* application, zx_phone** session);

/* Ends the session: closes its lines (calls no other application holds end
 * with them) and frees it. A null session is ignored. */
void zx_phone_close(zx_phone* session);

/* Whether the telephonyd host serves the session (1) or the providers run
 * in this process (0). */
int zx_phone_is_served(zx_phone* session, int* served);

/* ---- Lines ---- */

int zx_phone_line_count(zx_phone* session, unsigned* count);
/* The line's name and the description of its provider. */
int zx_phone_line_name(zx_phone* session, unsigned line, char* name, size_t size);
int zx_phone_line_provider(zx_phone* session, unsigned line, char* provider, size_t size);

/* Opens the line to make, answer and watch calls. Opening twice is allowed. */
int zx_phone_line_open(zx_phone* session, unsigned line);
int zx_phone_line_close(zx_phone* session, unsigned line);

/* Line state flags. */
#define ZX_PHONE_LINE_OPEN 0x1u       /* opened by this session */
#define ZX_PHONE_LINE_IN_SERVICE 0x2u /* the line can be used */
#define ZX_PHONE_LINE_CONNECTED 0x4u  /* its phone is connected */
/* The line's state as flags; an unopened line has none of them. */
int zx_phone_line_state(zx_phone* session, unsigned line, unsigned* flags);
/* What the open line's provider says is wrong with it, in its words (the
 * service or phone out of reach, a failed dial); empty when nothing is. A
 * ZX_PHONE_EVENT_LINE_STATE event tells that it may have changed. Since 1.1. */
int zx_phone_line_problem(zx_phone* session, unsigned line, char* problem, size_t size);

/* ---- Calls ---- */

typedef enum zx_phone_call_state {
  ZX_PHONE_CALL_IDLE = 0,         /* ended; release it */
  ZX_PHONE_CALL_OFFERING = 1,     /* coming in, ringing */
  ZX_PHONE_CALL_DIALING = 2,      /* going out, being dialled or set up */
  ZX_PHONE_CALL_RINGBACK = 3,     /* going out, ringing at the far end */
  ZX_PHONE_CALL_CONNECTED = 4,
  ZX_PHONE_CALL_ON_HOLD = 5,
  ZX_PHONE_CALL_BUSY = 6,
  ZX_PHONE_CALL_DISCONNECTED = 7, /* the far end hung up; drop it */
  ZX_PHONE_CALL_OTHER = 8
} zx_phone_call_state;

/* Dials `number` (digits, "+", "*", "#") on an open line. The call's
 * progress comes as events; a refused call ends with a
 * ZX_PHONE_EVENT_REQUEST_FAILED event and the state IDLE. */
int zx_phone_dial(zx_phone* session, unsigned line, const char* number, zx_phone_call* call);
int zx_phone_answer(zx_phone* session, zx_phone_call call);
/* Hangs up, or rejects a call that is offered. */
int zx_phone_drop(zx_phone* session, zx_phone_call call);
int zx_phone_hold(zx_phone* session, zx_phone_call call);
int zx_phone_unhold(zx_phone* session, zx_phone_call call);
/* Forgets an idle call; its identifier is invalid afterwards. */
int zx_phone_call_release(zx_phone* session, zx_phone_call call);

int zx_phone_call_state_of(zx_phone* session, zx_phone_call call, zx_phone_call_state* state);
/* The other party as the line reports it: caller of an incoming call,
 * called number of an outgoing one. Empty when the line gave none. */
int zx_phone_call_party(zx_phone* session, zx_phone_call call, char* number, size_t number_size, char* name,
                        size_t name_size);
/* The line a call is on. */
int zx_phone_call_line(zx_phone* session, zx_phone_call call, unsigned* line);

/* ---- Events ---- */

typedef enum zx_phone_event_type {
  ZX_PHONE_EVENT_NEW_CALL = 1,       /* a call appeared on an open line (call, line) */
  ZX_PHONE_EVENT_CALL_STATE = 2,     /* call, line, state */
  ZX_PHONE_EVENT_CALL_PARTY = 3,     /* the other party's number or name changed (call, line) */
  ZX_PHONE_EVENT_REQUEST_FAILED = 4, /* a dial, answer, drop or hold failed (call, error) */
  ZX_PHONE_EVENT_LINE_STATE = 5,     /* the line's state flags changed (line) */
  ZX_PHONE_EVENT_SERVICE_LOST = 6    /* the host went away: close the session and open a new one */
} zx_phone_event_type;

typedef struct zx_phone_event {
  uint32_t type;        /* zx_phone_event_type */
  uint32_t line;
  zx_phone_call call;   /* 0 when the event concerns no call */
  uint32_t state;       /* zx_phone_call_state for CALL_STATE */
  int32_t error;        /* zx_phone_error for REQUEST_FAILED */
  uint32_t reserved[3];
} zx_phone_event;

/* Readable while events wait; stays the same for the session's life. */
int zx_phone_event_fd(zx_phone* session);

/* Takes the oldest waiting event; ZX_PHONE_ERR_NO_EVENT when none is. */
int zx_phone_next_event(zx_phone* session, zx_phone_event* event);

typedef void (*zx_phone_event_callback)(zx_phone* session, const zx_phone_event* event, void* user_data);
/* Calls `callback` for every waiting event, in order; the callback may call
 * any function of the session except zx_phone_close. */
int zx_phone_dispatch(zx_phone* session, zx_phone_event_callback callback, void* user_data);

/* The name of a call state ("connected"), for logs. */
const char* zx_phone_call_state_name(int state);

#ifdef __cplusplus
}
#endif

#endif /* ZENTAVRIX_PHONE_H */
