#pragma once

// Names of the kernel objects of the hands-free link. The provider runs as a
// service and uses most names without "Global\"; the bridge runs in the
// user's session and always uses the prefix. Both reach the same objects.
namespace handsfree_link {

struct LinkObjectNames {
  const char* sharedMemory;
  const char* providerToBridgeStart;  // the provider wrote a message
  const char* providerToBridgeDone;   // the bridge has read it
  const char* bridgeToProviderStart;  // the bridge wrote a message
  const char* bridgeToProviderDone;   // the provider has read it
  const char* lineOpened;             // the provider opened a line: attach now
  const char* writeMutex;             // one writer of either side at a time
};

inline constexpr LinkObjectNames kProviderObjectNames{
    "Global\\QuillmeshServiceSendObject", "QuillmeshEvent_CTOS_Start",
    "QuillmeshEvent_CTOS_Done",           "QuillmeshEvent_STOC_Start",
    "QuillmeshEvent_STOC_Done",           "Global\\QuillmeshEvent_STOC_TAPILineOpened",
    "QuillmeshMutexWriteToClient",
};

inline constexpr LinkObjectNames kBridgeObjectNames{
    "Global\\QuillmeshServiceSendObject",  "Global\\QuillmeshEvent_CTOS_Start",
    "Global\\QuillmeshEvent_CTOS_Done",    "Global\\QuillmeshEvent_STOC_Start",
    "Global\\QuillmeshEvent_STOC_Done",    "Global\\QuillmeshEvent_STOC_TAPILineOpened",
    "Global\\QuillmeshMutexWriteToClient",
};

}  // namespace handsfree_link
