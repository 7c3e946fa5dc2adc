#include "bridge/link/shared_mem_link_client.h"

#include <ios>
#include <utility>

#include "common/trace_log.h"
#include "platform/win_errors.h"
#include "provider/link/link_buffer.h"
#include "provider/link/link_object_names.h"

using handsfree_link::kBridgeObjectNames;

SharedMemLinkClient::SharedMemLinkClient(MessageCallback onMessage, LineOpenedCallback onLineOpened)
    : m_onMessage(std::move(onMessage)), m_onLineOpened(std::move(onLineOpened)) {
  FunctionTrace trace("SharedMemLinkClient::SharedMemLinkClient()");
  m_link.CreateEvents(kBridgeObjectNames);
  const uint32_t error = m_watcher.Start([this](const platform::StopSignal& stop) { WatchLineOpened(stop); });
  if (error != platform::kErrorSuccess) TraceStream(ERROR) << "CreateThread failed: " << error << std::endl;
  Attach();
}

SharedMemLinkClient::~SharedMemLinkClient() {
  Shutdown();
}

void SharedMemLinkClient::WatchLineOpened(const platform::StopSignal& stop) {
  handsfree_link::ServeLinkEvent(stop, m_link.lineOpened, [this] {
    TraceStream(INFO) << "TAPI line opened" << std::endl;
    if (m_onLineOpened) m_onLineOpened();
    m_link.lineOpened.Reset();
  });
}

bool SharedMemLinkClient::Attach() {
  FunctionTrace trace("SharedMemLinkClient::Attach()");
  std::lock_guard lock(m_mutex);
  if (m_attached.load()) return true;
  if (m_shutDown) return false;
  const uint32_t error = m_link.sharedMemory.Open(kBridgeObjectNames.sharedMemory);
  if (error == platform::kErrorFileNotFound) {
    TraceStream(INFO) << "No TAPI line open yet; waiting for one" << std::endl;
    return false;
  }
  if (error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "InitSharedMemory() failed: Error Code: 0x" << std::hex << error << std::endl;
    return false;
  }
  if (!m_link.MapView("InitSharedMemory()") ||
      !handsfree_link::CreateLinkMutex(&m_link.writeMutex, kBridgeObjectNames.writeMutex)) {
    m_link.writeMutex.Close();
    m_link.sharedMemory.Close();
    m_link.view = nullptr;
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
  }
  m_attached.store(true);
  return true;
}

bool SharedMemLinkClient::Send(const std::string& text) {
  FunctionTrace trace("SharedMemLinkClient::Send()");
  std::lock_guard lock(m_mutex);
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
  std::lock_guard lock(m_mutex);
  m_attached.store(false);
  m_link.Close();
}
