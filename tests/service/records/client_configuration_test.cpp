/*
 * Tests how CClientConfiguration creates, loads and saves its configuration file. ReadFile and
 * WriteFile use the file at ConfigFilePath directly, so a test can put any text on disk, or
 * inspect it, without going through the class.
 */
#include "service/records/client_configuration.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"
#include "tests/support/trace_capture.h"

namespace {

namespace fs = std::filesystem;

class ClientConfigurationTest : public testsupport::SystemRootTest {
 protected:
  static std::string ReadFile() {
    std::ifstream in(CClientConfiguration::ConfigFilePath(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static void WriteFile(const std::string& text) {
    std::ofstream(CClientConfiguration::ConfigFilePath(), std::ios::binary | std::ios::trunc) << text;
  }
};

TEST_F(ClientConfigurationTest, AFreshMachineGetsAFileWithTheLocalDefaults) {
  // The test starts with no file, so constructing the first object is what has to create it.
  ASSERT_FALSE(fs::exists(CClientConfiguration::ConfigFilePath()));
  CClientConfiguration configuration;
  CClientConfiguration reread;
  // Changed first, so the checks show that the values came back from the file.
  reread.ServerAddress.set("changed");
  reread.LoadConfiguration();
  EXPECT_EQ(reread.getServerAddress(), "127.0.0.1");
  EXPECT_EQ(reread.getServerPort(), "2000");
  EXPECT_NE(ReadFile().find("CClientConfiguration"), std::string::npos);
}

TEST_F(ClientConfigurationTest, LoadingKeepsWhatTheFileDoesNotSay) {
  struct Case {
    const char* name;
    std::string file;
    const char* address;
    const char* port;
    const char* trace;
  };
  CClientConfiguration onlyAddress;
  onlyAddress.ServerAddress.set("pbx.example");
  std::string addressOnlyText = onlyAddress.toXML();
  // The member has to be present before it can be cut out.
  ASSERT_NE(addressOnlyText.find("ServerPort"), std::string::npos);
  // Drop the port member from the text.
  std::size_t start = addressOnlyText.find("<Member Name=\"ServerPort\"");
  // 9 is the length of "</Member>", so the erase removes the whole member.
  std::size_t end = addressOnlyText.find("</Member>", start) + 9;
  addressOnlyText.erase(start, end - start);

  // Each case expects the defaults for whatever the file lacks, plus the trace line the load
  // reports.
  const Case cases[] = {
      {"address only", addressOnlyText, "pbx.example", "2000", "Load-config successful"},
      {"empty file", "", "127.0.0.1", "2000", "Empty configfile!"},
      {"not xml", "garbage", "127.0.0.1", "2000", "not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CClientConfiguration configuration;
    WriteFile(c.file);
    // Started just before the load, so only the load's own trace is checked.
    testsupport::TraceCapture trace;
    configuration.LoadConfiguration();
    EXPECT_EQ(configuration.getServerAddress(), c.address);
    EXPECT_EQ(configuration.getServerPort(), c.port);
    EXPECT_TRUE(trace.Contains(c.trace)) << trace.Trace();
  }
}

TEST_F(ClientConfigurationTest, SpecialCharactersSurviveSaveAndLoad) {
  CClientConfiguration written;
  // All five XML special characters in one value.
  written.ServerAddress.set("a<b>&\"c'");
  written.ServerPort.set("2001");
  written.SaveConfiguration();
  CClientConfiguration read;
  read.LoadConfiguration();
  EXPECT_EQ(read.getServerAddress(), "a<b>&\"c'");
  EXPECT_EQ(read.getServerPort(), "2001");
}

}  // namespace
