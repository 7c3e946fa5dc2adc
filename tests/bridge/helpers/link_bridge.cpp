// zx_link_bridge: attaches to the provider's hands-free link as the bridge
// does and lets a test play the phone. Reads commands from standard input:
//   send ACTION [PARAMETER]   send a message to the provider
//   attach                    attach now
//   quit
// and prints one line per happening: "started attached|waiting",
// "line opened", "attached", "received ACTION PARAMETER",
// "sent ACTION acknowledged|not acknowledged".
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "bridge/link/shared_mem_link_client.h"
#include "provider/link/bt_phone_message.h"

namespace {

std::mutex g_outputMutex;

void Print(const std::string& line) {
  std::lock_guard lock(g_outputMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintMessage(const std::string& text) {
  BTPhoneMessage message;
  if (!ReadBTPhoneMessage(text, &message)) {
    Print("received text " + text);
    return;
  }
  std::string line = "received " + std::to_string(message.Action.get());
  if (!message.Parameter.get().empty()) line += " " + message.Parameter.get();
  Print(line);
}

}  // namespace

int main() {
  SharedMemLinkClient* client = nullptr;
  std::mutex clientMutex;  // the watcher may fire before construction returns
  SharedMemLinkClient link(PrintMessage, [&] {
    Print("line opened");
    std::lock_guard lock(clientMutex);
    if (client != nullptr && client->Attach()) Print("attached");
  });
  {
    std::lock_guard lock(clientMutex);
    client = &link;
  }
  Print(link.IsAttached() ? "started attached" : "started waiting");

  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit") break;
    if (command == "attach") {
      Print(link.Attach() ? "attached" : "not attached");
    } else if (command == "send") {
      int action = 0;
      words >> action;
      std::string parameter;
      std::getline(words >> std::ws, parameter);
      const bool acknowledged = link.Send(BTPhoneMessage(action, parameter).toXML());
      Print("sent " + std::to_string(action) + (acknowledged ? " acknowledged" : " not acknowledged"));
    } else if (!command.empty()) {
      Print("error unknown command " + command);
    }
  }
  link.Shutdown();
  return 0;
}
