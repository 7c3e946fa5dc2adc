#pragma once

#include "console/client/tapi_server_client.h"
#include "console/client/tapi_server_client_interface.h"

// The service client as the console's windows use it.
using ConsoleClient = CTapiServerClientImpl<ITapiServerClientInterface>;
