#include "telephony/runtime_mode.h"

#include <errno.h>

#include <cstdlib>
#include <string>

#include "common/trace_log.h"
#include "telephony/telephony_socket.h"

namespace telephony {

ModeChoice ChooseTelephonyMode(bool servedBefore) {
  const char* value = std::getenv("ZENTAVRIX_TELEPHONY");
  const std::string forced = value != nullptr ? value : "";
  ModeChoice choice;
  if (forced == "embedded") {
    return choice;
  }
  if (!forced.empty() && forced != "server") {
    TraceStream(WARNING) << "Runtime: ZENTAVRIX_TELEPHONY=" << forced
                         << " is neither server nor embedded: choosing by the daemon's presence" << std::endl;
  }
  choice.fd = ConnectTelephonySocket();
  choice.error = choice.fd < 0 ? errno : 0;
  // A socket that exists but refuses us (its permissions) is a daemon we
  // may not use, not the absence of one.
  const bool noDaemon = choice.fd < 0 && (choice.error == ENOENT || choice.error == ECONNREFUSED ||
                                          choice.error == ENOTDIR);
  if (!noDaemon || forced == "server" || servedBefore) {
    choice.mode = TelephonyMode::Server;
  }
  return choice;
}

}  // namespace telephony
