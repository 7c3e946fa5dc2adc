#pragma once

#include <string>

#include "platform/net/socket_client.h"

// Sets `client` up for its next connections the way this machine's
// security settings ask a client of the line-sharing service to connect:
// plain TCP when TLS is off, otherwise TLS with the machine's client
// certificate, its key and the site's authority, accepting only a service
// whose certificate that authority signed for the host connected to.
// Returns false with the reason in `*problem` when TLS is on but the files
// do not load; the caller must then not connect at all, so a machine that
// asks for TLS never falls back to plain TCP.
bool UseMachineClientTls(platform::CSocketClient& client, std::string* problem);
