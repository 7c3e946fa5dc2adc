/*
 * Runs the provider side of the shared-memory link under one shared_mutex. Connect and Shutdown
 * take it exclusively, while SignalLineOpened and SendSharedMemMessage take it shared and check
 * m_connected before touching a handle. Connect first shuts down any earlier link. It then creates
 * or opens the shared memory, the events and the write mutex, starts the reader thread, and sets
 * m_connected last. A failure at either setup step closes whatever was opened and leaves the
 * service disconnected.
 */
#include "provider/shared_mem_link_service.h"

#include <ios>
#include <mutex>
#include <utility>

#include "common/trace_log.h"
#include "platform/win_errors.h"
#include "provider/link/link_buffer.h"
#include "provider/link/link_object_names.h"

using handsfree_link::kProviderObjectNames;

SharedMemLinkService::~SharedMemLinkService() {
  Shutdown();
}

void SharedMemLinkService::setMessageCallback(MessageCallback callback) {
  // The exclusive lock keeps the callback from being replaced while Connect or Shutdown holds the
  // link objects.
  std::unique_lock lock(m_objectsMutex);
  m_messageCallback = std::move(callback);
}

bool SharedMemLinkService::Connect() {
  FunctionTrace trace("SharedMemLinkService::Connect()");
  // Shutdown takes the same exclusive lock itself, so it must run before the lock is taken here; a
  // std::shared_mutex cannot be locked twice by one thread.
  Shutdown();
  std::unique_lock lock(m_objectsMutex);
  if (!InitSharedMemory()) {
    TraceStream(ERROR) << "InitSharedMemory failed!" << std::endl;
    // Closing here releases the shared memory or events that were created before the failing step.
    CloseObjects();
    return false;
  }
  TraceStream(INFO) << "Initializing write mutex" << std::endl;
  if (!InitWriteMutex()) {
    CloseObjects();
    return false;
  }
  TraceStream(INFO) << "Start reader thread" << std::endl;
  StartReaderThread();
  m_connected = true;
  return true;
}

bool SharedMemLinkService::InitSharedMemory() {
  FunctionTrace trace("SharedMemLinkService::InitSharedMemory()");
  TraceStream(INFO) << "Initializing shared memory" << std::endl;
  bool existed = false;
  const uint32_t error = m_link.sharedMemory.Create(kProviderObjectNames.sharedMemory,
                                                    handsfree_link::kSharedMemorySize, &existed);
  if (error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "CreateFileMapping failed: 0x" << std::hex << error << std::endl;
    return false;
  }
  if (existed) TraceStream(INFO) << "Shared memory already initialized" << std::endl;
  // The && short-circuits: when the events cannot be created, no view is mapped, and the caller
  // closes what exists.
  return m_link.CreateEvents(kProviderObjectNames) && m_link.MapView("MapViewOfFile");
}

bool SharedMemLinkService::InitWriteMutex() {
  return handsfree_link::CreateLinkMutex(&m_link.writeMutex, kProviderObjectNames.writeMutex);
}

void SharedMemLinkService::StartReaderThread() {
  const uint32_t error = m_reader.Start([this](const platform::StopSignal& stop) {
    // The reader passes the bridge-to-provider event, the mapped view and the message callback to
    // RunLinkReader and stops when `stop` is signalled.
    handsfree_link::RunLinkReader(stop, m_link.bridgeToProvider, m_link.view, m_messageCallback);
  });
  if (error != platform::kErrorSuccess) TraceStream(ERROR) << "CreateThread failed: " << error << std::endl;
}

bool SharedMemLinkService::SignalLineOpened() {
  std::shared_lock lock(m_objectsMutex);
  // The event is set only while connected; a disconnected service returns false without touching
  // the handle.
  return m_connected && m_link.lineOpened.Set();
}

bool SharedMemLinkService::SendSharedMemMessage(const std::string& text) {
  FunctionTrace trace("SharedMemLinkService::SendSharedMemMessage()");
  std::shared_lock lock(m_objectsMutex);
  if (!m_connected) {
    TraceStream(ERROR) << "Shared memory link not connected; message not sent" << std::endl;
    return false;
  }
  return handsfree_link::SendLinkMessage(m_link.writeMutex, m_link.providerToBridge, m_link.view, text);
}

void SharedMemLinkService::Shutdown() {
  FunctionTrace trace("SharedMemLinkService::Shutdown()");
  // Holding the exclusive lock waits until a send that holds the shared lock has finished, so no
  // send runs while the handles are closed.
  std::unique_lock lock(m_objectsMutex);
  handsfree_link::StopLinkThread(m_reader, "SharedMemLinkService");
  CloseObjects();
}

void SharedMemLinkService::CloseObjects() {
  // Cleared first, so a send or signal that gets the lock afterwards returns false instead of
  // using closed handles.
  m_connected = false;
  m_link.Close();
}
