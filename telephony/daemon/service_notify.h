#pragma once

// Tells the service manager where telephonyd is in its life (a unit of
// Type=notify): READY=1 once applications can connect, STOPPING=1 when it
// begins to shut down. Nothing happens when no manager listens
// (NOTIFY_SOCKET unset).
namespace telephonyd {

void NotifyReady();
void NotifyStopping();

}  // namespace telephonyd
