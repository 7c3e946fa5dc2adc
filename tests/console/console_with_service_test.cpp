// The console against the real service: brackwen /application on the test
// provider's lines, on a loopback port of its own.
#include <chrono>
#include <string>

#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include "console/windows/location_window.h"
#include "console/windows/rule_general_page.h"
#include "service/records/file_replace.h"
#include "tests/console/console_with_service_fixture.h"

namespace {

using namespace std::chrono_literals;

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
