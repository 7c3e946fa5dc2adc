#include "provider/cloud_push_sender.h"

#include "common/trace_log.h"

std::unique_ptr<ICloudPushSender> CreateCloudPushSender() {
  TraceStream(DEBUG) << "No cloud push client in this build" << std::endl;
  return nullptr;
}
