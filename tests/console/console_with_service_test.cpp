// The console against the real service: brackwen /application on the test
// provider's lines, on a loopback port of its own.
#include <chrono>
#include <string>
#include <vector>

#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include "console/windows/location_window.h"
#include "console/windows/user_prompts.h"
#include "console/windows/rule_general_page.h"
#include "service/records/file_replace.h"
#include "tests/console/configuration_of_size.h"
#include "tests/console/console_with_service_fixture.h"

namespace {

using namespace std::chrono_literals;
using consoletest::FillToTextSize;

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

// The largest configuration a message carries goes through the framers on
// both sides: the service takes and saves it and answers with it. One byte
// more is refused by the console with a message and never sent (the
// service would cut the connection); the connection stays up throughout.
TEST_F(ConsoleWithServiceTest, TheLargestConfigurationReachesTheServiceAndALargerOneIsRefused) {
  std::vector<std::string> messages;
  UserPrompts prompts;
  prompts.message = [&](QWidget*, QMessageBox::Icon, const QString&, const QString& text) {
    messages.push_back(text.toStdString());
  };
  MainWindow window(nullptr, prompts);
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window));
  int connectionChanges = 0;
  QObject::connect(window.Lines(), &LinesPage::connectionChanged, [&] { ++connectionChanges; });
  int rowUpdates = 0;  // one per configuration received here
  QObject::connect(window.Lines(), &LinesPage::rowsChanged, [&] { ++rowUpdates; });
  ConsoleClient& client = window.Lines()->Client();
  const auto savedFile = [] {
    std::string saved;
    ReadFileContent(CServerConfigurationStore().getConfigFileName(), saved);
    return saved;
  };

  std::string largest;
  {
    auto lock = client.LockConfiguration();
    FillToTextSize(client.Configuration(), kMaxMessageBytes);
    largest = client.Configuration().toXML();
  }
  ASSERT_EQ(largest.size(), kMaxMessageBytes);
  QTest::mouseClick(Button(&window, "Übernehmen"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return savedFile() == largest; }, 20000));
  // The service's echo and its answer, as large, have come back and been read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowUpdates == 2; }, 20000));
  EXPECT_TRUE(messages.empty());
  {
    auto lock = client.LockConfiguration();
    EXPECT_EQ(client.Configuration().toXML(), largest);
  }

  std::size_t rules = 0;
  {
    auto lock = client.LockConfiguration();
    auto& set = client.Configuration().TAPIAddresses.at(0).TranslationRuleSet;
    rules = set.TranslationRules.size();
    set.SmartRoutingNumbers.set(set.SmartRoutingNumbers.get() + "9");
    ASSERT_EQ(client.Configuration().toXML().size(), kMaxMessageBytes + 1);
  }
  QTest::mouseClick(Button(&window, "Übernehmen"), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], ConfigurationTooLargeText(kMaxMessageBytes + 1, TextSet::German));

  // Made smaller, the configuration goes out on the same connection: the
  // service has seen nothing in between.
  std::string smaller;
  {
    auto lock = client.LockConfiguration();
    auto& set = client.Configuration().TAPIAddresses.at(0).TranslationRuleSet;
    set.TranslationRules.clear();
    smaller = client.Configuration().toXML();
  }
  QTest::mouseClick(Button(&window, "Übernehmen"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return savedFile() == smaller; }, 20000));
  EXPECT_GT(rules, 100u);
  EXPECT_EQ(connectionChanges, 0) << "the connection never dropped";
}

// The console retries every five seconds, so this waits that long.
TEST_F(ConsoleWithServiceTest, AServiceThatStopsIsShownAndTheConsoleRecoversWhenItIsBack) {
  MainWindow window;
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window));
  QTreeWidget* list = window.Lines()->List();
  const int lines = list->topLevelItemCount();

  m_service.Terminate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Lines()->State().StatusVisible(); }, 10000));
  EXPECT_EQ(window.Lines()->State().StatusText(), Text(TextId::StatusUnreachable, TextSet::German));
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Nicht verbunden");

  StartService();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return list->topLevelItemCount() == lines && !window.Lines()->State().StatusVisible(); },
      LinesPage::kReconnectMs + 15000));
  EXPECT_NE(list->topLevelItem(0)->text(1), "Nicht verbunden");
}

}  // namespace
