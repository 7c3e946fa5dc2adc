#pragma once

#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "provider/link/link_object_names.h"
#include "provider/link/link_transfer.h"

namespace handsfree_link {

// The handles one end of the link holds on its objects. Each end creates
// (or opens) its own and closes only its own; the objects live while either
// end holds them. Not thread-safe: the owner serialises Close with its users.
struct LinkHandles {
  LinkHandles() = default;
  ~LinkHandles() { Close(); }
  LinkHandles(const LinkHandles&) = delete;
  LinkHandles& operator=(const LinkHandles&) = delete;

  // Creates or opens the five events under `names`; false (traced) when one
  // cannot be had.
  bool CreateEvents(const LinkObjectNames& names);
  // Maps the whole buffer of an open `sharedMemory`; false, traced, with
  // `context` naming the step for the trace.
  bool MapView(const char* context);
  void Close();

  platform::SharedMemory sharedMemory;
  void* view = nullptr;  // kSharedMemorySize bytes while mapped
  LinkDirection providerToBridge;
  LinkDirection bridgeToProvider;
  platform::NamedEvent lineOpened;
  platform::NamedMutex writeMutex;
};

}  // namespace handsfree_link
