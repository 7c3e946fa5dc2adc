// The console against the real service with the line sharing inside TLS:
// the service takes only clients with a certificate of the test site, and
// the console shows the machine's client certificate, whose role decides
// whether its configuration is taken.
#include <algorithm>
#include <chrono>
#include <string>

#include "service/network/test_site.h"
#include "service/records/file_replace.h"
#include "tests/console/console_with_service_fixture.h"

namespace {

using namespace std::chrono_literals;

class ConsoleWithSecureServiceTest : public ConsoleWithServiceTest {
 protected:
  // The service starts with TLS on; the console's machine (the same root)
  // shows the administrator's certificate until a test chooses another.
  void SetUp() override {
    ASSERT_TRUE(m_site.ok()) << m_site.problem();
    ASSERT_TRUE(m_site.WriteSettings(true, "server", "admin"));
    ConsoleWithServiceTest::SetUp();
    const auto& started = m_service.lines();
    ASSERT_TRUE(std::any_of(started.begin(), started.end(), [](const std::string& line) {
      return line.find("TLS on: clients need a certificate") != std::string::npos;
    }));
  }

  // Gives the first line of the console's copy the smart-routing prefixes
  // `numbers` and presses "Übernehmen"; returns the line's name.
  static std::string ApplyRoutingNumbers(MainWindow& window, const std::string& numbers) {
    std::string name;
    {
      auto lock = window.Lines()->Client().LockConfiguration();
      CAddressSettings* line = window.Lines()->State().LineOfRow(window.Lines()->Client().Configuration(), 0);
      if (line == nullptr) return name;
      line->TranslationRuleSet.SmartRoutingNumbers.set(numbers);
      name = line->AddressName.get();
    }
    QTest::mouseClick(Button(&window, "Übernehmen"), Qt::LeftButton);
    return name;
  }

  static std::string SavedConfiguration() {
    std::string saved;
    EXPECT_TRUE(ReadFileContent(CServerConfigurationStore().getConfigFileName(), saved));
    return saved;
  }

  TestSite m_site{m_root.path() / "certificates"};
};

TEST_F(ConsoleWithSecureServiceTest, AnAdministratorSeesAProtectedConnectionAndItsConfigurationIsSaved) {
  MainWindow window;
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window));
  EXPECT_EQ(window.Lines()->State().Protection(), ConnectionProtection::Protected);
  EXPECT_EQ(window.windowTitle(), "Zentavrix Kestavon - Verbindung geschützt (TLS)");
  EXPECT_FALSE(m_service.WaitForLine("Client certificate: admin (administrator)", 5s).empty());

  const std::string lineName = ApplyRoutingNumbers(window, "0151");
  ASSERT_FALSE(lineName.empty());
  // The service saves the configuration and sends it back to the console.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Lines()->State().StatusVisible(); }, 20000));
  const std::string saved = SavedConfiguration();
  EXPECT_NE(saved.find("<Member Name=\"AddressName\">" + lineName + "</Member>"), std::string::npos);
  EXPECT_NE(saved.find("<Member Name=\"SmartRoutingNumbers\">0151</Member>"), std::string::npos);
}

TEST_F(ConsoleWithSecureServiceTest, AnAgentsConfigurationIsRefusedAndTheFileStaysAsItWas) {
  ASSERT_TRUE(m_site.WriteSettings(true, "server", "agent"));
  MainWindow window;
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window));
  EXPECT_EQ(window.Lines()->State().Protection(), ConnectionProtection::Protected);
  const std::string before = SavedConfiguration();

  ASSERT_FALSE(ApplyRoutingNumbers(window, "0151").empty());
  EXPECT_FALSE(m_service.WaitForLine("Refused CServerConfiguration from agent 127.0.0.1:", 10s).empty());
  // The configuration the console asked for after sending is the old one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Lines()->State().StatusVisible(); }, 20000));
  EXPECT_EQ(SavedConfiguration(), before);
  EXPECT_EQ(before.find("0151"), std::string::npos);
}

// Without a client certificate the console does not connect at all, neither
// with TLS (nothing to show) nor without it (the machine asks for TLS).
TEST_F(ConsoleWithSecureServiceTest, WithoutAClientCertificateTheConsoleIsNotConnected) {
  ASSERT_TRUE(m_site.WriteSettings(true, "server", ""));
  MainWindow window;
  // Not even a plain connection that the service then drops.
  bool cameUp = false;
  QObject::connect(window.Lines(), &LinesPage::connectionChanged, [&] {
    cameUp = cameUp || window.Lines()->State().Protection() != ConnectionProtection::None;
  });
  window.show();
  window.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Lines()->State().StatusVisible() &&
                                           window.Lines()->State().StatusText() == Text(TextId::StatusUnreachable, TextSet::German); },
                              20000));
  EXPECT_EQ(window.Lines()->List()->topLevelItem(0)->text(1), "Nicht verbunden");
  EXPECT_EQ(window.Lines()->State().Protection(), ConnectionProtection::None);
  EXPECT_EQ(window.windowTitle(), MainWindow::kTitle);
  EXPECT_FALSE(window.Lines()->Client().IsConnected());
  EXPECT_FALSE(cameUp);
}

}  // namespace
