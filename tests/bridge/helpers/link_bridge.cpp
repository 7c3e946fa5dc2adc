// zx_link_bridge: attaches to the provider's hands-free link as the bridge
// does and lets a test play the phone. Reads commands from standard input:
//   send ACTION [PARAMETER]   send a message to the provider
//   raw LENGTH [TEXT]         write TEXT with LENGTH stored as its length,
//                             as no well-behaved bridge would
//   attach                    attach now
//   quit
// and prints one line per happening: "started attached|waiting",
// "line opened", "attached", "received ACTION PARAMETER",
// "sent ACTION acknowledged|not acknowledged",
// "raw acknowledged|not acknowledged".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "bridge/link/shared_mem_link_client.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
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

// Writes to the provider straight from the buffer layout: the text at 0, the
// length (little-endian) at 65,536, under the write mutex, then the
// bridge-to-provider start event and a second's wait for done.
bool SendRaw(int32_t length, const std::string& text) {
  platform::SharedMemory memory;
  platform::NamedMutex mutex;
  platform::NamedEvent start;
  platform::NamedEvent done;
  if (memory.Open("Global\\QuillmeshServiceSendObject") != 0 ||
      mutex.Open("Global\\QuillmeshMutexWriteToClient") != 0 ||
      start.Open("Global\\QuillmeshEvent_STOC_Start") != 0 ||
      done.Open("Global\\QuillmeshEvent_STOC_Done") != 0) {
    return false;
  }
  auto* view = static_cast<unsigned char*>(memory.Map(65540));
  if (view == nullptr || text.size() > 65536) return false;
  done.Reset();
  if (mutex.Acquire(500) == platform::WaitResult::kTimeout) return false;
  std::memset(view, 0, 65536);
  std::memcpy(view, text.data(), text.size());
  for (int i = 0; i < 4; ++i)
    view[65536 + i] = static_cast<unsigned char>(static_cast<uint32_t>(length) >> (8 * i));
  start.Set();
  const bool acknowledged = done.Wait(1000) == platform::WaitResult::kSignaled;
  mutex.Release();
  return acknowledged;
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
    } else if (command == "raw") {
      long long length = 0;
      words >> length;
      std::string text;
      std::getline(words >> std::ws, text);
      Print(SendRaw(static_cast<int32_t>(length), text) ? "raw acknowledged" : "raw not acknowledged");
    } else if (!command.empty()) {
      Print("error unknown command " + command);
    }
  }
  link.Shutdown();
  return 0;
}
