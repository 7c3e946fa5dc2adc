/*
 * Lists the telephone lines and, given a number, dials it on the first line,
 * prints the call's progress and hangs up once it is connected.
 *
 *   cc list_and_dial.c $(pkg-config --cflags --libs zentavrix-phone) -o list_and_dial
 *   ./list_and_dial              lists the lines
 *   ./list_and_dial +4930123456  ... and dials
 */
#define _POSIX_C_SOURCE 200809L

#include <poll.h>
#include <stdio.h>
#include <time.h>

#include <zentavrix/phone.h>

static int fail(const char* what, int error) {
  fprintf(stderr, "%s: %s\n", what, zx_phone_error_text(error));
  return 1;
}

static long seconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long)now.tv_sec;
}

/* Waits up to `seconds` for the line's phone to connect. */
static int wait_connected(zx_phone* phone, unsigned line, int seconds) {
  const long deadline = seconds_now() + seconds;
  unsigned flags = 0;
  while (zx_phone_line_state(phone, line, &flags) == ZX_PHONE_OK && !(flags & ZX_PHONE_LINE_CONNECTED)) {
    struct pollfd events = {zx_phone_event_fd(phone), POLLIN, 0};
    zx_phone_event event;
    if (seconds_now() >= deadline) return 0;
    poll(&events, 1, 200);
    while (zx_phone_next_event(phone, &event) == ZX_PHONE_OK) {
    }
  }
  return 1;
}

/* Follows the call: hangs up once connected, ends when it is idle. */
static int follow_call(zx_phone* phone, zx_phone_call call) {
  const long deadline = seconds_now() + 30;
  while (seconds_now() < deadline) {
    struct pollfd events = {zx_phone_event_fd(phone), POLLIN, 0};
    zx_phone_event event;
    if (poll(&events, 1, 1000) <= 0) continue;
    while (zx_phone_next_event(phone, &event) == ZX_PHONE_OK) {
      if (event.call != call) continue;
      if (event.type == ZX_PHONE_EVENT_REQUEST_FAILED) return fail("the call", event.error);
      if (event.type != ZX_PHONE_EVENT_CALL_STATE) continue;
      printf("call %s\n", zx_phone_call_state_name((int)event.state));
      fflush(stdout);
      if (event.state == ZX_PHONE_CALL_CONNECTED || event.state == ZX_PHONE_CALL_DISCONNECTED) {
        zx_phone_drop(phone, call);
      }
      if (event.state == ZX_PHONE_CALL_IDLE) {
        zx_phone_call_release(phone, call);
        return 0;
      }
    }
  }
  fprintf(stderr, "the call did not end\n");
  return 1;
}

int main(int argc, char** argv) {
  zx_phone* phone = NULL;
  unsigned count = 0;
  int result = zx_phone_open("list_and_dial", &phone);
  if (result != ZX_PHONE_OK) return fail("open", result);
  zx_phone_line_count(phone, &count);
  for (unsigned line = 0; line < count; ++line) {
    char name[128];
    char provider[128];
    zx_phone_line_name(phone, line, name, sizeof name);
    zx_phone_line_provider(phone, line, provider, sizeof provider);
    printf("line %u: %s (%s)\n", line, name, provider);
  }
  printf("%u lines\n", count);
  if (argc < 2) {
    zx_phone_close(phone);
    return 0;
  }
  zx_phone_call call = 0;
  if (count == 0) {
    result = 1;
    fprintf(stderr, "no line to dial on\n");
  } else if ((result = zx_phone_line_open(phone, 0)) != ZX_PHONE_OK) {
    result = fail("open line 0", result);
  } else if (!wait_connected(phone, 0, 5)) {
    result = 1;
    fprintf(stderr, "line 0 is not connected\n");
  } else if ((result = zx_phone_dial(phone, 0, argv[1], &call)) != ZX_PHONE_OK) {
    result = fail("dial", result);
  } else {
    printf("dialling %s\n", argv[1]);
    fflush(stdout);
    result = follow_call(phone, call);
  }
  zx_phone_close(phone);
  return result;
}
