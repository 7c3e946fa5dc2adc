// The console against the real service: brackwen /application on the test
// provider's lines, on a loopback port of its own.
#include <chrono>
#include <memory>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "common/config_store.h"
#include "console/windows/lines_page.h"
#include "console/windows/location_window.h"
#include "console/windows/main_window.h"
#include "console/windows/rule_general_page.h"
#include "console/windows/user_prompts.h"
#include "service/records/client_configuration.h"
#include "service/records/file_replace.h"
#include "service/records/server_configuration_store.h"
#include "support/interactive_process.h"
#include "support/run_program.h"
#include "telephony/runtime_fixture.h"
#include "tests/platform/net/loopback.h"

namespace {

using namespace std::chrono_literals;

class ConsoleWithServiceTest : public TelephonyTest {
 protected:
  void SetUp() override {
    AddProvider("test_provider_unhold.tsp");
    {
      nettest::RawListener probe;  // a port free a moment ago
      m_port = probe.port();
    }
    {
      CServerConfigurationStore store;
      auto lock = store.lock();
      store.configuration().SocketBindingAddress.set("127.0.0.1");
      store.configuration().SocketBindingPort.set(std::to_string(m_port));
      ASSERT_TRUE(store.SaveConfiguration());
    }
    CClientConfiguration client;
    client.ServerPort.set(std::to_string(m_port));
    client.SaveConfiguration();
    ASSERT_TRUE(createRegistryKey("Software", "Zentavrix"));
    ASSERT_TRUE(createRegistryKey("Software\\Zentavrix", "Kestavon"));
    ASSERT_TRUE(writeConfigDWORD("Software\\Zentavrix\\Kestavon", "Language", 1));
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    m_application = std::make_unique<QApplication>(m_argc, m_argv);
    StartService();
  }

  void StartService() {
    ASSERT_TRUE(m_service.Start(testsupport::BuiltProgram("brackwen"), {"/application"}));
    ASSERT_FALSE(m_service.WaitForLine("Event thread successfully created", 20s).empty());
  }

  // Shows the console and waits until it lists the service's lines.
  static void OpenConsole(MainWindow& window) {
    window.show();
    window.Start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.Lines()->List()->topLevelItemCount() > 0 && !window.Lines()->State().StatusVisible(); },
        20000));
  }

  static QPushButton* Button(QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
      if (button->text() == text) return button;
    }
    return nullptr;
  }

  uint16_t m_port = 0;
  testsupport::InteractiveProcess m_service;
  int m_argc = 1;
  char m_name[9] = "tolmerin";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_application;
};

TEST_F(ConsoleWithServiceTest, ApplySendsTheEditsWhichTheServiceSavesAndBroadcasts) {
  MainWindow window;
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window));
  QTreeWidget* list = window.Lines()->List();
  const std::string lineName = list->topLevelItem(0)->text(1).toStdString();

  // Another client of the service sees what the service broadcasts.
  nettest::RawClient watcher(m_port);
  ASSERT_TRUE(watcher.IsOpen());

  // A line setting and a new rule, made in the properties dialog, which is
  // then cancelled: the edits still go out with "Übernehmen".
  list->setCurrentItem(list->topLevelItem(0));
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<LocationWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* general = dialog->findChild<RuleGeneralPage*>();
    QTest::keyClicks(general->SmartRouting(), "0151");
    dialog->Tabs()->setCurrentIndex(3);
    QTimer::singleShot(0, [] {
      if (auto* editor = qobject_cast<QDialog*>(QApplication::activeModalWidget())) editor->accept();
    });
    QTest::mouseClick(Button(dialog, "Hinzu"), Qt::LeftButton);
    dialog->reject();
  });
  QTest::mouseClick(Button(&window, "Eigenschaften"), Qt::LeftButton);
  QTest::mouseClick(Button(&window, "Übernehmen"), Qt::LeftButton);

  std::string broadcast;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        broadcast += watcher.Receive(1 << 20, 20ms);
        return broadcast.find("<Member Name=\"RuleName\">Regel 1</Member>") != std::string::npos &&
               broadcast.find("</SerializableClass>", broadcast.find("Regel 1")) != std::string::npos;
      },
      20000))
      << broadcast;
  EXPECT_NE(broadcast.find("<Member Name=\"SmartRoutingNumbers\">0151</Member>"), std::string::npos);

  std::string saved;
  ASSERT_TRUE(ReadFileContent(CServerConfigurationStore().getConfigFileName(), saved));
  EXPECT_NE(saved.find("<Member Name=\"AddressName\">" + lineName + "</Member>"), std::string::npos);
  EXPECT_NE(saved.find("<Member Name=\"RuleName\">Regel 1</Member>"), std::string::npos);
  EXPECT_NE(saved.find("<Member Name=\"SmartRoutingNumbers\">0151</Member>"), std::string::npos);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Lines()->State().StatusVisible(); }, 10000));
}

// The console retries every five seconds, so this waits that long.
TEST_F(ConsoleWithServiceTest, AServiceThatStopsIsShownAndTheConsoleRecoversWhenItIsBack) {
  MainWindow window;
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window));
  QTreeWidget* list = window.Lines()->List();
  const int lines = list->topLevelItemCount();

  m_service.Terminate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Lines()->State().StatusVisible(); }, 10000));
  EXPECT_EQ(window.Lines()->State().StatusText(), LinesPageState::kStatusUnreachable);
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Nicht verbunden");

  StartService();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return list->topLevelItemCount() == lines && !window.Lines()->State().StatusVisible(); },
      LinesPage::kReconnectMs + 15000));
  EXPECT_NE(list->topLevelItem(0)->text(1), "Nicht verbunden");
}

}  // namespace
