/*
 * Keeps the bridge's end of the shared-memory link. Construction clears the objects a killed
 * bridge left behind, creates the five events, starts a watcher thread for the provider's
 * line-opened event and tries to attach at once. Attaching opens the provider's shared memory and
 * write mutex, then starts a reader thread that hands each non-empty message to the owner; Send
 * writes through the same handles. One mutex orders Attach, Send and Shutdown, and m_shutDown
 * stops any attach once Shutdown has begun.
 */
#include "bridge/link/shared_mem_link_client.h"

#include <ios>
#include <sstream>
#include <string>
#include <utility>

#include "common/trace_log.h"
#include "platform/kernel_object_segment.h"
#include "platform/win_errors.h"
#include "provider/link/link_buffer.h"
#include "provider/link/link_object_names.h"

using handsfree_link::kBridgeObjectNames;

namespace {

// A bridge that was killed leaves its objects behind; those nobody holds any
// more go before this one creates its own.
void RemoveAbandonedLinkObjects() {
  using platform::KernelObjectKind;
  const handsfree_link::LinkObjectNames& names = kBridgeObjectNames;
  for (const char* event : {names.providerToBridgeStart, names.providerToBridgeDone, names.bridgeToProviderStart,
                            names.bridgeToProviderDone, names.lineOpened}) {
    platform::RemoveAbandonedKernelObject(KernelObjectKind::kEvent, event);
  }
  platform::RemoveAbandonedKernelObject(KernelObjectKind::kMutex, names.writeMutex);
  platform::RemoveAbandonedKernelObject(KernelObjectKind::kSharedMemory, names.sharedMemory);
}

}  // namespace

SharedMemLinkClient::SharedMemLinkClient(MessageCallback onMessage, LineOpenedCallback onLineOpened,
                                         ProblemCallback onProblem)
    : m_onMessage(std::move(onMessage)), m_onLineOpened(std::move(onLineOpened)), m_onProblem(std::move(onProblem)) {
  FunctionTrace trace("SharedMemLinkClient::SharedMemLinkClient()");
  RemoveAbandonedLinkObjects();
  // The events must exist before the watcher waits on lineOpened and before Attach, which opens
  // only the provider's other objects.
  m_link.CreateEvents(kBridgeObjectNames);
  const uint32_t error = m_watcher.Start([this](const platform::StopSignal& stop) { WatchLineOpened(stop); });
  if (error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "CreateThread failed: " << error << std::endl;
    Problem("the link cannot wait for the provider's lines: CreateThread failed: " + std::to_string(error));
  }
  Attach();
}

void SharedMemLinkClient::Problem(const std::string& text) const {
  if (m_onProblem) m_onProblem(text);
}

SharedMemLinkClient::~SharedMemLinkClient() {
  Shutdown();
}

void SharedMemLinkClient::WatchLineOpened(const platform::StopSignal& stop) {
  handsfree_link::ServeLinkEvent(stop, m_link.lineOpened, [this] {
    TraceStream(INFO) << "TAPI line opened" << std::endl;
    if (m_onLineOpened) m_onLineOpened();
    // The event is reset after the owner has been told, so the watcher then waits for the
    // provider's next line-opened signal.
    m_link.lineOpened.Reset();
  });
}

bool SharedMemLinkClient::Attach() {
  FunctionTrace trace("SharedMemLinkClient::Attach()");
  std::lock_guard lock(m_mutex);
  // A repeated attach returns true without starting a second reader, for example one from the
  // watcher after construction has already attached.
  if (m_attached.load()) return true;
  if (m_shutDown) return false;
  const uint32_t error = m_link.sharedMemory.Open(kBridgeObjectNames.sharedMemory);
  // File-not-found means the provider has opened no line yet. Nothing is reported, and the
  // line-opened callback gives the owner its next chance.
  if (error == platform::kErrorFileNotFound) {
    TraceStream(INFO) << "No TAPI line open yet; waiting for one" << std::endl;
    return false;
  }
  if (error != platform::kErrorSuccess) {
    std::ostringstream text;
    text << "InitSharedMemory() failed: Error Code: 0x" << std::hex << error;
    TraceStream(ERROR) << text.str() << std::endl;
    Problem(text.str());
    return false;
  }
  if (!m_link.MapView("InitSharedMemory()") ||
      !handsfree_link::CreateLinkMutex(&m_link.writeMutex, kBridgeObjectNames.writeMutex)) {
    // Both handles are closed and the view is cleared so that a later Attach starts from nothing.
    m_link.writeMutex.Close();
    m_link.sharedMemory.Close();
    m_link.view = nullptr;
    Problem("InitSharedMemory() failed: the provider's shared memory or write mutex cannot be used");
    return false;
  }
  const uint32_t threadError = m_reader.Start([this](const platform::StopSignal& stop) {
    handsfree_link::RunLinkReader(stop, m_link.providerToBridge, m_link.view,
                                  [this](const std::string& text) {
                                    if (!text.empty() && m_onMessage) m_onMessage(text);
                                  });
  });
  if (threadError != platform::kErrorSuccess) {
    TraceStream(ERROR) << "CreateThread failed: " << threadError << std::endl;
    Problem("the link cannot read the provider's messages: CreateThread failed: " + std::to_string(threadError));
  }
  // This is set last and still under the lock, so Send sees the client as attached only once the
  // handles are in place.
  m_attached.store(true);
  return true;
}

bool SharedMemLinkClient::Send(const std::string& text) {
  FunctionTrace trace("SharedMemLinkClient::Send()");
  std::lock_guard lock(m_mutex);
  // Before attachment a Send only traces a warning and returns false; the text is dropped, not
  // kept for later.
  if (!m_attached.load()) {
    TraceStream(WARNING) << "Not attached to the provider; message not sent" << std::endl;
    return false;
  }
  return handsfree_link::SendLinkMessage(m_link.writeMutex, m_link.bridgeToProvider, m_link.view, text);
}

void SharedMemLinkClient::Shutdown() {
  FunctionTrace trace("SharedMemLinkClient::Shutdown()");
  {
    std::lock_guard lock(m_mutex);
    m_shutDown = true;  // no attach starts a reader from now on
  }
  // Joined without the lock: a callback may be attaching or sending.
  handsfree_link::StopLinkThread(m_watcher, "SharedMemLinkClient");
  handsfree_link::StopLinkThread(m_reader, "SharedMemLinkClient");
  // The lock is taken again so that a Send in progress finishes before the handles it uses are
  // closed.
  std::lock_guard lock(m_mutex);
  m_attached.store(false);
  m_link.Close();
}
