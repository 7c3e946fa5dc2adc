// A provider library with only the install and remove exports, for the
// installer tests. The tests copy it under the file names the installer
// knows. Controlled by the environment of the process that loads it:
//   STUB_PROVIDER_INSTALL_RESULT  what TSPI_providerInstall returns (default 0)
//   STUB_PROVIDER_REMOVE_RESULT   what TSPI_providerRemove returns (default 0)
//   STUB_PROVIDER_REACHED         file created when TSPI_providerInstall starts
//   STUB_PROVIDER_GATE            file TSPI_providerInstall waits for (up to 30 s)
//                                 before it returns
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "telephony/tapi_contract.h"

namespace {

LONG ResultFrom(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? static_cast<LONG>(std::stoul(value, nullptr, 0)) : 0;
}

}  // namespace

extern "C" {

LONG TSPI_providerInstall(HWND, DWORD) {
  if (const char* reached = std::getenv("STUB_PROVIDER_REACHED")) {
    std::ofstream(reached) << "install\n";
  }
  if (const char* gate = std::getenv("STUB_PROVIDER_GATE")) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(gate) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return ResultFrom("STUB_PROVIDER_INSTALL_RESULT");
}

LONG TSPI_providerRemove(HWND, DWORD) {
  return ResultFrom("STUB_PROVIDER_REMOVE_RESULT");
}

}  // extern "C"
