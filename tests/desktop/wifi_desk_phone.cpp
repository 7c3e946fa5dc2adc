/*
 * Sets up the desk phone's line in the system root by running built tools one after another, and
 * installs the build tree into a prefix. Both return "" on success, else the output of the program
 * that failed.
 */
#include "wifi_desk_phone.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/temp_root.h"

namespace desktoptest {

using testsupport::ProgramOptions;
using testsupport::ProgramResult;

std::string WifiDeskPhone::Configure() {
  // A port of 0 means the played phone has no listening port to point the line at.
  if (m_phone->port() == 0) return "the phone could not listen";
  const std::vector<std::vector<std::string>> commands = {
      {"tapictl", "providers", "add", "quorvanta.tsp"},
      {"tapictl", "location", "set", "--country", "1", "--city", "212"},
      {"qline", "add", "--name", kDeskPhoneName, "--wifi", "127.0.0.1", "--port",
       std::to_string(m_phone->port()), "--cloud-fallback", "off"},
      {"qline", "pin", "0"}};
  for (const std::vector<std::string>& command : commands) {
    ProgramOptions options;
    // The pin command reads the PIN from standard input, ended by a newline.
    if (command[1] == "pin") options.input = std::string(kDeskPhonePin) + "\n";
    const ProgramResult done =
        testsupport::RunProgram(testsupport::BuiltProgram(command[0]),
                                std::vector<std::string>(command.begin() + 1, command.end()), options);
    // Stops at the first command that fails.
    if (done.exitCode != 0) return testing::PrintToString(done);
  }
  return "";
}

std::string InstallBuildInto(const std::filesystem::path& prefix) {
  ProgramOptions options;
  // Installing can take long, so it gets 100 s.
  options.timeout = std::chrono::seconds(100);
  const ProgramResult installed =
      testsupport::RunProgram(ZENTAVRIX_TEST_CMAKE_COMMAND,
                              {"--install", ZENTAVRIX_TEST_BUILD_DIR, "--prefix", prefix.string()}, options);
  return installed.exitCode == 0 ? "" : installed.out + installed.err;
}

}  // namespace desktoptest
