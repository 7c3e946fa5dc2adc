/*
 * Checks, against the fixture's scripted service peer, that a dropped connection leaves one
 * placeholder row and the unreachable status. It also checks that the console reconnects on its
 * own retry timer, asks for the configuration first and lists the three lines it gets back. The
 * accept wait allows a full retry period plus five seconds of slack.
 */
#include <gtest/gtest.h>

#include "console/windows/lines_page.h"
#include "console/windows/main_window.h"
#include "tests/console/console_window_fixture.h"

namespace {

using consoletest::ConfigurationText;
using consoletest::MemberValue;

using ConsoleReconnectTest = consoletest::ConsoleWindowTest;

// The console retries every five seconds, so this waits that long.
TEST_F(ConsoleReconnectTest, AServiceThatGoesAwayIsShownAndTheConsoleRecoversWhenItReturns) {
  MainWindow window(nullptr, m_prompts);
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window, 2));
  // Closing the peer's side is what drops the console's connection; the list is rebuilt
  // asynchronously, hence the wait for exactly one row.
  m_peer.CloseConnection();
  QTreeWidget* list = window.Lines()->List();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }));
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Nicht verbunden");
  EXPECT_EQ(window.Lines()->State().StatusText(), Text(TextId::StatusUnreachable, TextSet::German));

  // Back again: the next attempt connects and fetches the configuration.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_peer.Accept(std::chrono::milliseconds(20)); },
                              LinesPage::kReconnectMs + 5000));
  // The reconnect alone restores nothing: the rows come back only after the configuration request
  // is answered, here with three lines.
  ASSERT_EQ(MemberValue(NextMessage(m_peer), "ClientRequest"), "REQUEST_SERVERCONFIG");
  ASSERT_TRUE(m_peer.Send(ConfigurationText(3)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 3; }));
  EXPECT_FALSE(window.Lines()->State().StatusVisible());
  // m_messages collects the messages shown to the user, so empty means the outage and the recovery
  // raised none.
  EXPECT_TRUE(m_messages.empty());
}

}  // namespace
