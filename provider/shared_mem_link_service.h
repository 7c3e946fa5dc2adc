#pragma once

#include <functional>
#include <shared_mutex>
#include <string>

#include "platform/thread.h"
#include "provider/link/link_handles.h"

// The provider's end of the hands-free link: creates the shared memory, the
// events and the write mutex (or opens them when the bridge or an earlier
// line left them alive), reads the bridge's messages on its own thread and
// sends the provider's messages. Objects are owner-only, or group read/write
// with ZENTAVRIX_OBJECT_GROUP, never open to everyone.
//
// Connect, SendSharedMemMessage and Shutdown may be called from any thread;
// Shutdown waits for a send in progress. The message callback runs on the
// reader thread, one message at a time, before the message is acknowledged.
class SharedMemLinkService {
 public:
  using MessageCallback = std::function<void(const std::string& text)>;

  SharedMemLinkService() = default;
  // Shuts down.
  ~SharedMemLinkService();
  SharedMemLinkService(const SharedMemLinkService&) = delete;
  SharedMemLinkService& operator=(const SharedMemLinkService&) = delete;

  // Set before Connect; receives every text the bridge writes, empty ones
  // included.
  void setMessageCallback(MessageCallback callback);

  // Creates or opens the objects, maps the buffer and starts the reader.
  // False, traced, when the shared memory or an event cannot be had.
  bool Connect();

  // Tells a waiting bridge that a line was opened.
  bool SignalLineOpened();

  // True when the bridge acknowledged `text` (see SendLinkMessage); false
  // while not connected.
  bool SendSharedMemMessage(const std::string& text);

  // Ends the reader thread and closes this side's handles; the objects live
  // on while the bridge holds them. Safe to repeat.
  void Shutdown();

 private:
  bool InitSharedMemory();
  bool InitWriteMutex();
  void StartReaderThread();
  // Closes this side's handles; the reader must have ended.
  void CloseObjects();

  MessageCallback m_messageCallback;
  std::shared_mutex m_objectsMutex;  // sends share it, Connect and Shutdown own it
  bool m_connected = false;
  handsfree_link::LinkHandles m_link;
  platform::Thread m_reader;  // reads the bridge's messages
};
