#pragma once

#include <iostream>

#include "service/tapi/tapi_layer.h"
#include "service/tapi/tapi_message_dispatcher.h"

using ConsoleTapiLayer = CTapiLayerImpl<ITapiMessageDispatcher>;

// The operator's command loop of the service in application mode: reads
// commands word by word from `in` and prints to `out` until "shutdown",
// "exit", "quit" or the end of the input; the caller then stops the server.
// Everything that touches the layer's lines runs on the layer's event
// thread (see CTapiLayerImpl::RunOnEventThread), call actions go through
// its queue like a client's, and a restart through its client-request
// queue. A command whose argument is missing or malformed (a number that is
// no number, a line identifier that is no decimal number) prints its usage
// and does nothing. `layer` must be started and must outlive the call.
void RunCommandConsole(ConsoleTapiLayer& layer, std::istream& in = std::cin, std::ostream& out = std::cout);
