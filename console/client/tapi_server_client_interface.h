#pragma once

#include <cstdint>
#include <string>

class CCallStateInfo;
class CServerConfiguration;

// What the console's service client reports to its one listener (the lines
// page). Every call comes from one of the client's own threads (its connect
// thread or the connection's receive thread), never from the thread that
// drives the client; a listener with a user interface hands them on.
class ITapiServerClientInterface {
 public:
  virtual ~ITapiServerClientInterface() = default;

  // A connection attempt has succeeded.
  virtual void OnConnected() = 0;
  // An attempt failed (`errorCode` is the socket error and `text` its
  // system text; "TLS: " and the reason when the machine asks for TLS but
  // its client files do not load) or the connection was lost (-1,
  // "Connection closed ").
  virtual void OnConnectionFailed(int32_t errorCode, const std::string& text) = 0;
  // A call state arrived; `info` lives only during the call.
  virtual void OnCallStateInfo(CCallStateInfo& info) = 0;
  // A configuration arrived and is now the client's configuration, which is
  // `configuration`. Read it only under the client's configuration lock.
  // `restartCarriedOut`: it is the service's answer after a telephony
  // restart this client asked for (see CRestartReport), so the restart has
  // been done.
  virtual void OnServerConfiguration(CServerConfiguration& configuration, bool restartCarriedOut) = 0;
};
