/*
 * Packs, unpacks and runs application-mode requests. PackApplicationRequest lays the path,
 * parameters and number into consecutive fixed areas of 1024, 1024 and 255 bytes, and
 * UnpackApplicationRequest reads them back from the same offsets, so the two must agree on the
 * area sizes. ExecuteApplicationInUserEnviroment runs in the user's process: it unpacks a block,
 * builds the command line and starts the program detached.
 */
#include "provider/application_mode.h"

#include <algorithm>
#include <cstring>

#include "common/trace_log.h"
#include "platform/process.h"
#include "platform/win_errors.h"

namespace {

// Copies at most areaSize - 1 bytes and always terminates. A 1030-character path keeps its first
// 1023 characters in its 1024-byte area.
void PutText(const std::string& text, char* area, std::size_t areaSize) {
  const std::size_t length = std::min(text.size(), areaSize - 1);
  std::memcpy(area, text.data(), length);
  area[length] = '\0';
}

// strnlen stops at the area's end, so reading never runs into the next area.
std::string GetText(const char* area, std::size_t areaSize) {
  return std::string(area, strnlen(area, areaSize));
}

}  // namespace

ApplicationRequestBlock PackApplicationRequest(const ApplicationRequest& request) {
  ApplicationRequestBlock block{};
  PutText(request.path, block.data(), kAppRequestPathSize);
  PutText(request.params, block.data() + kAppRequestPathSize, kAppRequestParamsSize);
  PutText(request.number, block.data() + kAppRequestPathSize + kAppRequestParamsSize, kAppRequestNumberSize);
  return block;
}

bool UnpackApplicationRequest(const void* block, std::size_t size, ApplicationRequest* request) {
  // Anything shorter than the full three areas is refused before any area is read.
  if (block == nullptr || size < kAppRequestSize) return false;
  const char* bytes = static_cast<const char*>(block);
  request->path = GetText(bytes, kAppRequestPathSize);
  request->params = GetText(bytes + kAppRequestPathSize, kAppRequestParamsSize);
  request->number = GetText(bytes + kAppRequestPathSize + kAppRequestParamsSize, kAppRequestNumberSize);
  return true;
}

std::string BuildApplicationCommandLine(const ApplicationRequest& request) {
  // Example: path app.exe, params " /n #" and number 123 give "app.exe" in quotes followed by " /n
  // 123".
  std::string commandLine = "\"" + request.path + "\"";
  // One pass over the parameters: a "#" inside the number is not replaced again.
  for (char c : request.params) {
    if (c == '#') {
      commandLine += request.number;
    } else {
      commandLine += c;
    }
  }
  return commandLine;
}

bool StartApplication(const ApplicationRequest& request) {
  FunctionTrace trace("StartApplication()");
  const std::string commandLine = BuildApplicationCommandLine(request);
  TraceStream(INFO) << "CommandLine: " << commandLine << std::endl;
  // StartDetachedProcess returns a Windows error number, with kErrorSuccess meaning the process
  // started; any other value is traced in hex.
  if (uint32_t error = platform::StartDetachedProcess(commandLine); error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "CreateProcesss failed! 0x" << std::hex << error << std::endl;
    return false;
  }
  TraceStream(INFO) << "CreateProcesss successful" << std::endl;
  return true;
}

bool ExecuteApplicationInUserEnviroment(const void* block, std::size_t size) {
  FunctionTrace trace("ExecuteApplicationInUserEnviroment()");
  ApplicationRequest request;
  if (!UnpackApplicationRequest(block, size, &request)) {
    // Only the size is traced; the block's content is not.
    TraceStream(ERROR) << "Application request too short: " << size << std::endl;
    return false;
  }
  return StartApplication(request);
}
