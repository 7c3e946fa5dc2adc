// The README's quick start, run as written: the command blocks it marks
// "quick start" go, in order, to one shell, against the build installed into
// a prefix where the README says (~/zentavrix, with HOME a folder of the
// test) and with the scratch system root the README makes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "<!-- quick start -->";

// The fenced blocks that follow a marker line, in order.
std::vector<std::string> MarkedBlocks(const fs::path& readme) {
  std::ifstream file(readme);
  std::vector<std::string> blocks;
  bool marked = false;
  bool inBlock = false;
  for (std::string line; std::getline(file, line);) {
    if (inBlock) {
      if (line.rfind("```", 0) == 0) {
        inBlock = false;
        marked = false;
      } else {
        blocks.back() += line + "\n";
      }
    } else if (line == kMarker) {
      marked = true;
    } else if (marked && line.rfind("```", 0) == 0) {
      inBlock = true;
      blocks.emplace_back();
    }
  }
  return blocks;
}

// Whether nobody listens on 127.0.0.1:`port`, the README's phone port.
bool PortFree(uint16_t port) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;  // connections of an earlier run waiting out their close do not count
  if (probe >= 0) setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (probe >= 0) close(probe);
  return free;
}

class ReadmeQuickStartTest : public testsupport::SystemRootTest {};

TEST_F(ReadmeQuickStartTest, TheMarkedBlocksRunAsWrittenAndTheCallConnects) {
  const std::vector<std::string> blocks = MarkedBlocks(fs::path(ZENTAVRIX_TEST_SOURCE_DIR) / "README.md");
  ASSERT_GE(blocks.size(), 2u) << "the README marks its quick start with " << kMarker;
  if (!PortFree(6000)) GTEST_SKIP() << "port 6000, the README's phone port, is in use on this machine";

  const fs::path home = m_root.path() / "home";
  const fs::path scratch = m_root.path() / "tmp";
  fs::create_directories(scratch);
  testsupport::ProgramOptions install;
  install.timeout = std::chrono::minutes(5);
  const testsupport::ProgramResult installed = testsupport::RunProgram(
      ZENTAVRIX_TEST_CMAKE_COMMAND, {"--install", ZENTAVRIX_TEST_BUILD_DIR, "--prefix", (home / "zentavrix").string()},
      install);
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

  // The blocks as one script; whatever it left in the background ends with it.
  std::string script = "set -e\ntrap 'status=$?; jobs -p | xargs -r kill 2>/dev/null; exit $status' EXIT\n";
  for (const std::string& block : blocks) script += block;
  testsupport::ProgramOptions shell;
  shell.environment["HOME"] = home.string();
  shell.environment["TMPDIR"] = scratch.string();  // where mktemp makes the system root
  shell.environment["ZENTAVRIX_ROOT"] = std::nullopt;
  shell.environment["ZENTAVRIX_MODULE_PATH"] = std::nullopt;
  shell.environment["ZENTAVRIX_TELEPHONY"] = std::nullopt;
  shell.timeout = std::chrono::seconds(90);
  const testsupport::ProgramResult ran = testsupport::RunProgram("/bin/bash", {"-c", script}, shell);
  EXPECT_EQ(ran.exitCode, 0) << testing::PrintToString(ran) << "\nscript:\n" << script;
  EXPECT_NE(ran.out.find("state=LINECALLSTATE_CONNECTED"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("ok hangup"), std::string::npos) << ran.out;

  // Its settings went to the scratch root it made, nowhere else.
  bool inScratch = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) {
    inScratch = inScratch || fs::exists(entry.path() / "var" / "lib" / "zentavrix");
  }
  EXPECT_TRUE(inScratch);
}

}  // namespace
