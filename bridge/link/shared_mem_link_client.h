#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/thread.h"
#include "provider/link/link_handles.h"

// The bridge's end of the hands-free link. The provider creates the shared
// memory when it opens a hands-free line; the bridge only opens it
// ("attaches"). Until then a watcher thread waits for the provider's
// line-opened signal, on which the owner attaches (the provider may also
// open its line before the bridge starts: construction attaches at once).
//
// The callbacks run on the link's own threads, one at a time each: the
// message callback on the reader thread for every non-empty text the
// provider writes, before it is acknowledged; the line-opened callback on
// the watcher thread. They should only hand work to the owner's thread (a
// Send from the message callback cannot succeed: the provider keeps the
// write mutex until that message is acknowledged). Attach and Send may be
// called from any thread, the callbacks included; Shutdown from any but the
// callbacks.
class SharedMemLinkClient {
 public:
  using MessageCallback = std::function<void(const std::string& text)>;
  using LineOpenedCallback = std::function<void()>;
  // A problem the user should see (the link cannot be set up), as a line of
  // text; runs on the thread that constructs the client or calls Attach.
  using ProblemCallback = std::function<void(const std::string& text)>;

  // Removes the objects a killed bridge left behind, creates or opens the
  // five events, starts the watcher and attaches when
  // the provider already has the shared memory.
  SharedMemLinkClient(MessageCallback onMessage, LineOpenedCallback onLineOpened, ProblemCallback onProblem = {});
  // Shuts down.
  ~SharedMemLinkClient();
  SharedMemLinkClient(const SharedMemLinkClient&) = delete;
  SharedMemLinkClient& operator=(const SharedMemLinkClient&) = delete;

  // Opens the provider's shared memory and the write mutex and starts the
  // reader. True when attached (now or before); false when the provider
  // has no line open (quietly) or the objects cannot be opened (traced).
  bool Attach();
  bool IsAttached() const { return m_attached.load(); }

  // True when the provider acknowledged `text` (see SendLinkMessage); false
  // while not attached.
  bool Send(const std::string& text);

  // Ends both threads and closes the bridge's handles; the client does not
  // attach again. Safe to repeat.
  void Shutdown();

 private:
  void WatchLineOpened(const platform::StopSignal& stop);
  void Problem(const std::string& text) const;

  const MessageCallback m_onMessage;
  const LineOpenedCallback m_onLineOpened;
  const ProblemCallback m_onProblem;
  std::mutex m_mutex;  // attaching, sending and shutting down, one at a time
  std::atomic<bool> m_attached{false};
  bool m_shutDown = false;             // under m_mutex
  handsfree_link::LinkHandles m_link;  // events from construction, the rest from Attach
  platform::Thread m_reader;           // reads the provider's messages
  platform::Thread m_watcher;          // waits for the line-opened event
};
