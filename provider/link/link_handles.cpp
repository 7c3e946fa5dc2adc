/*
 * Sets up and tears down one end's handles on the link objects: the events from the given names
 * and the mapped view of an already opened shared memory. Close releases every handle and clears
 * the view, and the destructor calls it.
 */
#include "provider/link/link_handles.h"

#include <ios>

#include "common/trace_log.h"
#include "platform/win_errors.h"
#include "provider/link/link_buffer.h"

namespace handsfree_link {

bool LinkHandles::CreateEvents(const LinkObjectNames& names) {
  // The && chain stops at the first event that cannot be had, leaving the later ones unopened;
  // Close still handles them.
  return CreateLinkEvent(&providerToBridge.start, names.providerToBridgeStart) &&
         CreateLinkEvent(&providerToBridge.done, names.providerToBridgeDone) &&
         CreateLinkEvent(&bridgeToProvider.start, names.bridgeToProviderStart) &&
         CreateLinkEvent(&bridgeToProvider.done, names.bridgeToProviderDone) &&
         CreateLinkEvent(&lineOpened, names.lineOpened);
}

bool LinkHandles::MapView(const char* context) {
  uint32_t error = platform::kErrorSuccess;
  view = sharedMemory.Map(kSharedMemorySize, &error);
  if (view == nullptr)
    TraceStream(ERROR) << context << " failed: Error Code: 0x" << std::hex << error << std::endl;
  return view != nullptr;
}

void LinkHandles::Close() {
  providerToBridge.start.Close();
  providerToBridge.done.Close();
  bridgeToProvider.start.Close();
  bridgeToProvider.done.Close();
  lineOpened.Close();
  writeMutex.Close();
  sharedMemory.Close();
  // Cleared so that a send given this view afterwards refuses instead of writing.
  view = nullptr;
}

}  // namespace handsfree_link
