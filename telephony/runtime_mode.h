#pragma once

// Which host serves this process's applications. With ZENTAVRIX_TELEPHONY
// unset, telephonyd does when it answers on its socket, else the runtime
// hosts the providers in this process; "server" and "embedded" force one
// (server without a daemon is an error, not a fallback). Read at each
// choice, which happens when a process initialises its first application.
// A process that was served by the daemon before (`servedBefore`) keeps to
// it unless embedded is forced: a daemon restarting must not make it load
// the providers itself and take the devices from the daemon.
namespace telephony {

enum class TelephonyMode { Embedded, Server };

struct ModeChoice {
  TelephonyMode mode = TelephonyMode::Embedded;
  int fd = -1;    // Server: connected to the daemon (the caller owns it), or -1
  int error = 0;  // Server with fd -1: errno of the connect
};

ModeChoice ChooseTelephonyMode(bool servedBefore = false);

}  // namespace telephony
