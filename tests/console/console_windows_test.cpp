/*
 * Drives the console's windows through the fixture, with m_peer standing in for the service, so
 * the tests can check what the console sends. NextMessage reads the console's next message; with a
 * short timeout, an empty result shows that nothing more went out. Prompts never open. The fixture
 * records them in m_messages and m_questions and answers them from m_unsavedAnswer,
 * m_confirmAnswer and m_chosenFile. A modal dialog runs its own event loop inside the click that
 * opens it. Each test that handles one therefore queues a zero-delay QTimer::singleShot before
 * that click, and the dialog is driven from there.
 */
#include <fstream>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "console/windows/lines_page.h"
#include "console/windows/location_window.h"
#include "console/windows/main_window.h"
#include "console/windows/rule_editor_dialog.h"
#include "console/windows/rule_file_page.h"
#include "console/windows/rule_general_page.h"
#include "console/windows/rule_property_grid.h"
#include "console/windows/rule_test_page.h"
#include "service/records/translation_rule_set.h"
#include "tests/console/configuration_of_size.h"
#include "tests/console/console_window_fixture.h"
#include "tests/support/run_program.h"

namespace {

using consoletest::ConfigurationText;
using consoletest::FillToTextSize;
using consoletest::LineMemberValue;
using consoletest::MemberValue;
using consoletest::ServicePeer;

using ConsoleWindowsTest = consoletest::ConsoleWindowTest;

// Without a display Qt would abort; the console names what is missing.
TEST(ConsoleWithoutDisplayTest, SaysWhichVariableIsMissingAndExitsOne) {
  testsupport::ProgramOptions noDisplay;
  // Every variable through which Qt could find a platform is removed from the child's environment,
  // QT_QPA_PLATFORM included, since it could otherwise choose offscreen.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) noDisplay.environment[name] = std::nullopt;
  noDisplay.timeout = std::chrono::seconds(20);
  const auto run = testsupport::RunProgram(testsupport::BuiltProgram("tolmerin"), {}, noDisplay);
  // Exit code 1 with signal 0 shows the program ended by itself, not by an abort from Qt.
  EXPECT_EQ(run.exitCode, 1) << testing::PrintToString(run);
  EXPECT_EQ(run.signal, 0);
  EXPECT_NE(run.err.find("tolmerin: no display"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("DISPLAY"), std::string::npos);
  EXPECT_NE(run.err.find("WAYLAND_DISPLAY"), std::string::npos);
}

TEST_F(ConsoleWindowsTest, ApplySendsTheChangedLineARestartAndAsksForTheConfigurationAgain) {
  MainWindow window(nullptr, m_prompts);
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window, 3));
  QTreeWidget* list = window.Lines()->List();
  // Column 3 shows the line's address ID after a "#", as the later test with "77" and "#77" also
  // shows.
  EXPECT_EQ(list->topLevelItem(0)->text(3), "#01");

  Select(window, 1);
  QPushButton* activate = Button(&window, "Deaktivieren");
  ASSERT_NE(activate, nullptr);
  EXPECT_TRUE(activate->isEnabled());
  EXPECT_FALSE(Button(&window, "Primäre Leitung")->isEnabled()) << "line 2 is not open";
  // The click changes only the console's copy: the row's state column and the button's text flip,
  // and nothing is sent yet.
  QTest::mouseClick(activate, Qt::LeftButton);
  EXPECT_EQ(list->topLevelItem(1)->text(2), "Deaktiviert");
  EXPECT_EQ(activate->text(), "Aktivieren");

  // Apply sends three messages in this order: the configuration, a restart request because a
  // line's active flag changed, then a configuration request. The applying status stays until the
  // answer comes.
  QTest::mouseClick(Button(&window, "Übernehmen"), Qt::LeftButton);
  EXPECT_EQ(window.Lines()->State().StatusText(), Text(TextId::StatusApplying, TextSet::German));
  const std::string configuration = NextMessage(m_peer);
  EXPECT_EQ(LineMemberValue(configuration, "Line 2", "LineActive"), "false") << configuration;
  EXPECT_EQ(LineMemberValue(configuration, "Line 1", "LineActive"), "true");
  EXPECT_EQ(MemberValue(NextMessage(m_peer), "ClientRequest"), "REQUEST_TAPIRESTART");
  EXPECT_EQ(MemberValue(NextMessage(m_peer), "ClientRequest"), "REQUEST_SERVERCONFIG");

  // The answer to the configuration request hides the status and clears the restart flag.
  ASSERT_TRUE(m_peer.Send(ConfigurationText(3)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Lines()->State().StatusVisible(); }));
  EXPECT_FALSE(window.Lines()->State().RestartNeeded());

  // OK sends the configuration, no restart (a configuration came since),
  // and closes the connection.
  QTest::mouseClick(Button(&window, "OK"), Qt::LeftButton);
  EXPECT_NE(NextMessage(m_peer).find("Type=\"CServerConfiguration\""), std::string::npos);
  // The 300 ms read coming back empty proves OK sent no restart request after the configuration.
  EXPECT_EQ(NextMessage(m_peer, 300), "");
  EXPECT_TRUE(m_messages.empty());
}

// The service echoes the configuration that "Eigenschaften", OK sends; the
// echo is no restart, so "Übernehmen" still asks for the one the
// deactivated line needs.
TEST_F(ConsoleWindowsTest, TheEchoOfASentConfigurationKeepsTheRestartForApply) {
  MainWindow window(nullptr, m_prompts);
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window, 3));
  Select(window, 1);
  QTest::mouseClick(Button(&window, "Deaktivieren"), Qt::LeftButton);
  // Deactivating marks a restart as needed before anything goes out.
  ASSERT_TRUE(window.Lines()->State().RestartNeeded());
  // A change the rows show only once a configuration has come back.
  {
    auto lock = window.Lines()->Client().LockConfiguration();
    window.Lines()->Client().Configuration().getAddress("Line 3")->TAPIAddressIDInfo.set("77");
  }

  // The Properties click blocks in the dialog's event loop, so this timer, queued first, accepts
  // the dialog; accepting sends the configuration at once.
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  QTest::mouseClick(Button(&window, "Eigenschaften"), Qt::LeftButton);
  const std::string sent = NextMessage(m_peer);
  ASSERT_NE(sent.find("Type=\"CServerConfiguration\""), std::string::npos);
  // Sending the console's own configuration back stands for the service's echo.
  ASSERT_TRUE(m_peer.Send(sent + "\n"));
  // Row 2's column turning to "#77" proves the echo was read and the rows rebuilt from it, yet the
  // restart flag must survive.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Lines()->List()->topLevelItem(2)->text(3) == "#77"; }));
  EXPECT_TRUE(window.Lines()->State().RestartNeeded());

  QTest::mouseClick(Button(&window, "Übernehmen"), Qt::LeftButton);
  EXPECT_NE(NextMessage(m_peer).find("Type=\"CServerConfiguration\""), std::string::npos);
  EXPECT_EQ(MemberValue(NextMessage(m_peer), "ClientRequest"), "REQUEST_TAPIRESTART");
  EXPECT_EQ(MemberValue(NextMessage(m_peer), "ClientRequest"), "REQUEST_SERVERCONFIG");
  ASSERT_TRUE(m_peer.Send(ConfigurationText(3)));
  // Only the configuration that answers the restart request clears the flag.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Lines()->State().RestartNeeded(); }));
}

// OK and "Übernehmen" refuse a configuration too long for one message with a
// message and send nothing; OK then leaves the window open with the edits.
TEST_F(ConsoleWindowsTest, AConfigurationTooLargeToSendIsRefusedWithAMessage) {
  MainWindow window(nullptr, m_prompts);
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window, 1));
  Select(window, 0);
  QTest::mouseClick(Button(&window, "Deaktivieren"), Qt::LeftButton);
  {
    auto lock = window.Lines()->Client().LockConfiguration();
    // The client's copy is padded under its lock until its text is one byte over kMaxMessageBytes,
    // the most a single message may carry.
    FillToTextSize(window.Lines()->Client().Configuration(), kMaxMessageBytes + 1);
  }
  // Apply refuses before sending, so the applying status never shows.
  QTest::mouseClick(Button(&window, "Übernehmen"), Qt::LeftButton);
  EXPECT_FALSE(window.Lines()->State().StatusVisible());
  QTest::mouseClick(Button(&window, "OK"), Qt::LeftButton);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.Lines()->Client().IsConnected());
  // One refusal from Apply and one from OK, each captioned with the window title and naming the
  // size, kMaxMessageBytes + 1.
  ASSERT_EQ(m_messages.size(), 2u);
  for (const auto& [caption, text] : m_messages) {
    EXPECT_EQ(caption, window.windowTitle().toStdString()) << "the caption names the window";
    EXPECT_EQ(text, ConfigurationTooLargeText(kMaxMessageBytes + 1, TextSet::German));
  }
  EXPECT_EQ(NextMessage(m_peer, 300), "") << "neither the configuration nor a restart went out";
}

TEST_F(ConsoleWindowsTest, ButtonsWithoutALineAreDisabledAndLongNamesHaveATooltip) {
  MainWindow window(nullptr, m_prompts);
  // With no connection there are no rows, so every button on the lines page must start disabled.
  for (QPushButton* button : window.Lines()->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isEnabled()) << button->text().toStdString() << ", before any connection";
  }
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window, 1));
  const char* buttons[] = {"Deaktivieren", "Primäre Leitung", "Eigenschaften"};
  for (const char* text : buttons) {
    // Rows exist but none is selected, so the per-line buttons stay disabled.
    EXPECT_FALSE(Button(&window, QString::fromUtf8(text))->isEnabled()) << text << ", nothing selected";
  }
  Select(window, 0);
  EXPECT_TRUE(Button(&window, QStringLiteral("Eigenschaften"))->isEnabled());
  QTreeWidgetItem* row = window.Lines()->List()->topLevelItem(0);
  // The name column repeats its text as the tooltip, so a name cut off by the column width can
  // still be read.
  EXPECT_EQ(row->toolTip(1), row->text(1));
  Shoot(&window, "tolmerin-lines");
  EXPECT_TRUE(m_messages.empty());
}

// Closing with a change that did not go out asks; Cancel keeps the window,
// Save sends, Discard closes without sending.
TEST_F(ConsoleWindowsTest, ClosingWithUnsentChangesAsksFirst) {
  {
    // A window without edits closes on reject and asks nothing.
    MainWindow unchanged(nullptr, m_prompts);
    unchanged.show();
    unchanged.reject();
    EXPECT_TRUE(m_questions.empty()) << "nothing changed: no question";
    EXPECT_FALSE(unchanged.isVisible());
  }
  MainWindow window(nullptr, m_prompts);
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window, 2));
  Select(window, 1);
  QTest::mouseClick(Button(&window, "Deaktivieren"), Qt::LeftButton);
  // The fixture answers the unsaved-changes question with m_unsavedAnswer; Cancel keeps the window
  // open and sends nothing.
  m_unsavedAnswer = QMessageBox::Cancel;
  window.reject();
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_questions[0].first, window.windowTitle().toStdString());
  EXPECT_TRUE(window.isVisible()) << "Cancel stays";
  EXPECT_EQ(NextMessage(m_peer, 300), "");

  m_unsavedAnswer = QMessageBox::Save;
  window.reject();
  const std::string configuration = NextMessage(m_peer);
  EXPECT_EQ(LineMemberValue(configuration, "Line 2", "LineActive"), "false") << configuration;
  EXPECT_FALSE(window.isVisible());
}

TEST_F(ConsoleWindowsTest, EditsOfACancelledPropertiesDialogGoOutWithApply) {
  MainWindow window(nullptr, m_prompts);
  ASSERT_NO_FATAL_FAILURE(OpenConsole(window, 1));
  Select(window, 0);
  bool edited = false;
  // A failed ASSERT inside the lambda only returns from the lambda, so `edited` tells the test
  // body whether the edits really ran.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<LocationWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* general = dialog->findChild<RuleGeneralPage*>();
    QLineEdit* length = general->InternalLength();
    length->selectAll();
    // With the text selected, "9" is refused and the stored 0 shown again, while "8" is taken.
    QTest::keyClicks(length, "9");
    EXPECT_EQ(length->text(), "0") << "9 is refused and the stored value shown again";
    length->selectAll();
    QTest::keyClicks(length, "8");
    EXPECT_EQ(length->text(), "8");
    // The access code field depends on the format: disabled at index 3, enabled at index 4.
    general->Format()->setCurrentIndex(3);
    EXPECT_FALSE(general->AccessCode()->isEnabled());
    general->Format()->setCurrentIndex(4);
    EXPECT_TRUE(general->AccessCode()->isEnabled());
    edited = true;
    // Rejecting sends nothing, but the edits stay in the console's copy, so the next Apply carries
    // them.
    dialog->reject();
  });
  QTest::mouseClick(Button(&window, "Eigenschaften"), Qt::LeftButton);
  ASSERT_TRUE(edited);
  EXPECT_EQ(NextMessage(m_peer, 300), "") << "Abbrechen sends nothing";

  // Apply sends the configuration and then asks for it again, with no restart request between
  // them, since no line's active flag changed.
  QTest::mouseClick(Button(&window, "Übernehmen"), Qt::LeftButton);
  const std::string configuration = NextMessage(m_peer);
  EXPECT_EQ(LineMemberValue(configuration, "Line 1", "InternalNumberLength"), "8");
  EXPECT_EQ(LineMemberValue(configuration, "Line 1", "DialNumberFormat"), "4");
  EXPECT_EQ(MemberValue(NextMessage(m_peer), "ClientRequest"), "REQUEST_SERVERCONFIG");

  // OK of the dialog sends the configuration at once.
  QTimer::singleShot(0, [] {
    // This time the dialog is accepted, which sends the configuration at once, without Apply.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  QTest::mouseClick(Button(&window, "Eigenschaften"), Qt::LeftButton);
  EXPECT_NE(NextMessage(m_peer).find("Type=\"CServerConfiguration\""), std::string::npos);
}

TEST_F(ConsoleWindowsTest, TheRuleGridMakesTheDialNumberOptionExclusiveAndTakesTwoDigits) {
  UseGermanTexts();
  CTranslationRule rule;
  rule.AffectCallerID.set(true);
  // The dialog works on its grid items and writes into `rule` only on OK, as the checks at the end
  // show.
  RuleEditorDialog dialog(rule, nullptr);
  Shoot(&dialog, "tolmerin-rule");
  dialog.show();
  RulePropertyGrid* grid = dialog.Grid();
  QTreeWidget* tree = grid->Tree();
  // "CallerID" captions both a category and a value row, so the editable flag selects the value
  // row among exact matches at any depth.
  auto itemCaptioned = [&](const QString& caption) -> QTreeWidgetItem* {
    for (QTreeWidgetItem* item : tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive, 0)) {
      if (item->flags() & Qt::ItemIsEditable) return item;
    }
    return nullptr;
  };
  QTreeWidgetItem* dial = itemCaptioned("Rufnummer bei Anwahl");
  ASSERT_NE(dial, nullptr);
  EXPECT_EQ(itemCaptioned("CallerID")->text(1), "Anwenden");
  EXPECT_EQ(itemCaptioned("Löschen bis Zeichenfolge")->parent()->text(0), "Führende Zeichen");
  EXPECT_EQ(itemCaptioned("Löschen ab Zeichenfolge")->parent()->text(0), "Anhängende Zeichen");
  EXPECT_EQ(itemCaptioned("Invers")->parent()->text(0), "CallerID");
  EXPECT_EQ(itemCaptioned("Invers")->parent()->parent()->text(0), "Bedingungen");

  // Selecting the value column shows the item's description, which says the option is exclusive.
  tree->setCurrentItem(dial, 1);
  EXPECT_TRUE(grid->Description()->text().contains("diese Option ist exklusiv"));
  tree->editItem(dial, 1);
  auto* options = tree->findChild<QComboBox*>();
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->count(), 2);
  options->setCurrentText("Anwenden");
  // setCurrentText alone does not emit activated, so the signal is emitted here as if the user had
  // picked the entry.
  emit options->activated(options->currentIndex());
  EXPECT_EQ(dial->text(1), "Anwenden");
  // Choosing apply for the dial number turns the other two options to ignore, which is the
  // exclusivity named in the description.
  EXPECT_EQ(itemCaptioned("CallerID")->text(1), "Ignorieren");
  EXPECT_EQ(itemCaptioned("Rufaufbau")->text(1), "Ignorieren");
  tree->closePersistentEditor(dial, 1);
  tree->setCurrentItem(nullptr);

  QTreeWidgetItem* count = itemCaptioned("Rufnummer ab [n] Zeichen");
  tree->setCurrentItem(count, 1);
  tree->editItem(count, 1);
  auto* digits = tree->findChild<QLineEdit*>();
  ASSERT_NE(digits, nullptr);
  digits->selectAll();
  // The count field holds at most two characters, so "123" leaves "12"; Return commits it to the
  // item, which may update later, hence the wait.
  QTest::keyClicks(digits, "123");
  EXPECT_EQ(digits->text(), "12");
  QTest::keyClick(digits, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return count->text(1) == "12"; }));

  // On OK the rule takes the grid's values: the dial number option set, CallerID cleared, minimum
  // length 12.
  EXPECT_FALSE(rule.AffectMakeCallNumber.get()) << "nothing reaches the rule before OK";
  QTest::mouseClick(Button(&dialog, "OK"), Qt::LeftButton);
  EXPECT_TRUE(rule.AffectMakeCallNumber.get());
  EXPECT_FALSE(rule.AffectCallerID.get());
  EXPECT_EQ(rule.FixMinLength.get(), 12);
}

TEST_F(ConsoleWindowsTest, RunTimeTextsAndFixedLabelsFollowTheLanguageValue) {
  // Expected texts for one language; setGerman chooses which text set the case switches to.
  struct Case {
    bool setGerman;
    const char* format0;
    const char* scenario0;
    const char* title;
    const char* firstTab;
    const char* cancel;
    const char* linesTab;
    const char* primary;
  };
  // Each case switches the texts first and then builds new windows, since their fixed labels are
  // read when they are built.
  for (const Case& c :
       {Case{false, "Original", "Outgoing dial", "Edit line properties - Android Phone WLAN", "General", "Cancel",
             "Line properties", "Primary line"},
        Case{true, "Original", "Anwahl abgehend", "Leitungseigenschaften bearbeiten - Android Phone WLAN", "Allgemein",
             "Abbrechen", "Leitungseigenschaften", "Primäre Leitung"}}) {
    if (c.setGerman) {
      UseGermanTexts();
    } else {
      UseEnglishTexts();
    }
    CTranslationRuleSet set;
    LocationWindow dialog(set, nullptr, m_prompts, "Android Phone WLAN");
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(dialog.findChild<QTabWidget*>()->tabText(0), QString::fromUtf8(c.firstTab));
    EXPECT_NE(Button(&dialog, QString::fromUtf8(c.cancel)), nullptr);
    // The rule buttons are checked by their German caption in both cases.
    EXPECT_NE(Button(&dialog, "Löschen"), nullptr) << "the rule buttons keep their names in both languages";
    MainWindow window(nullptr, m_prompts);
    EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), QString::fromUtf8(c.linesTab));
    EXPECT_NE(Button(&window, QString::fromUtf8(c.primary)), nullptr);
    // Format item 0 has the same text in both languages.
    EXPECT_EQ(dialog.findChild<RuleGeneralPage*>()->Format()->itemText(0), c.format0);
    ShootEveryTab(&dialog, c.setGerman ? "tolmerin-properties-de" : "tolmerin-properties-en");
    ShootEveryTab(&window, c.setGerman ? "tolmerin-main-de" : "tolmerin-main-en");
    EXPECT_EQ(dialog.findChild<RuleTestPage*>()->Scenario()->itemText(0), c.scenario0);
  }
}

TEST_F(ConsoleWindowsTest, TheTestPageFollowsTheScenarioAndTranslatesAsTheUserTypes) {
  CTranslationRuleSet set;
  // With internal length 3 and access code "0", the first scenario turns the input "301234" into
  // "0301234", the code in front of it.
  set.InternalNumberLength.set(3);
  set.DialAccessCode.set("0");
  LocationWindow dialog(set, nullptr, m_prompts);
  dialog.show();
  auto* test = dialog.findChild<RuleTestPage*>();
  dialog.Tabs()->setCurrentWidget(test);
  // In the first scenario the state box is disabled and one reference is offered.
  EXPECT_FALSE(test->State()->isEnabled());
  EXPECT_EQ(test->Reference()->count(), 1);
  QTest::keyClicks(test->Input(), "301234");
  EXPECT_EQ(test->Output()->text(), "0301234");

  // Scenario 1 enables the state box with two references and two states; choosing reference 1
  // narrows the states to one.
  test->Scenario()->setCurrentIndex(1);
  EXPECT_TRUE(test->State()->isEnabled());
  EXPECT_EQ(test->Reference()->count(), 2);
  EXPECT_EQ(test->State()->count(), 2);
  test->Reference()->setCurrentIndex(1);
  EXPECT_EQ(test->State()->count(), 1);
  EXPECT_EQ(test->State()->currentText(), QString::fromUtf8("Gespräch verbunden"));
}

TEST_F(ConsoleWindowsTest, DeletingARuleAsksAndTheWindowNamesItsLine) {
  CTranslationRuleSet set;
  set.TranslationRules.newElement()->RuleName.set("Mobil");
  set.TranslationRules.newElement()->RuleName.set("Ortsnetz");
  // The line name, commas and parentheses included, ends the window title unchanged.
  LocationWindow dialog(set, nullptr, m_prompts, "Android Phone WLAN (Büro, zweite Etage)");
  EXPECT_TRUE(dialog.windowTitle().endsWith(QStringLiteral("Android Phone WLAN (Büro, zweite Etage)")));
  auto* rules = dialog.findChild<QTreeWidget*>();
  EXPECT_FALSE(Button(&dialog, "Löschen")->isEnabled()) << "nothing selected";
  rules->topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(Button(&dialog, "Löschen")->isEnabled());
  // The fixture answers the delete question with m_confirmAnswer; No keeps both rules.
  m_confirmAnswer = false;
  QTest::mouseClick(Button(&dialog, "Löschen"), Qt::LeftButton);
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_questions[0].first, dialog.windowTitle().toStdString());
  EXPECT_EQ(set.TranslationRules.size(), 2u) << "No keeps the rule";
  // The first row is selected again before the second delete.
  rules->topLevelItem(0)->setSelected(true);
  m_confirmAnswer = true;
  QTest::mouseClick(Button(&dialog, "Löschen"), Qt::LeftButton);
  // Yes removes the selected first rule, leaving only the second.
  ASSERT_EQ(set.TranslationRules.size(), 1u);
  EXPECT_EQ(set.TranslationRules.at(0).RuleName.get(), "Ortsnetz");
}

TEST_F(ConsoleWindowsTest, ARuleFileCarriesALineToAnotherAndABadFileIsRefused) {
  CTranslationRuleSet first;
  first.SmartRoutingNumbers.set("015, 016");
  first.TranslationRules.newElement()->RuleName.set("Mobil");
  // m_chosenFile is what the fixture's file prompt returns, so saving writes there without a
  // dialog.
  m_chosenFile = QString::fromStdString((m_root.path() / "mobil.rs").string());
  {
    LocationWindow dialog(first, nullptr, m_prompts);
    QTest::mouseClick(Button(&dialog, "Konfiguration als Datei sichern"), Qt::LeftButton);
  }
  {
    // A path inside a folder that does not exist makes the export fail. English texts are on only
    // while the dialog is built and clicked; German is restored before the checks.
    m_chosenFile = QString::fromStdString((m_root.path() / "no such folder" / "x.rs").string());
    UseEnglishTexts();
    LocationWindow dialog(first, nullptr, m_prompts);
    QTest::mouseClick(Button(&dialog, "Save the configuration to a file"), Qt::LeftButton);
    UseGermanTexts();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].first, dialog.windowTitle().toStdString());
    // English, with the file and why it failed.
    EXPECT_NE(m_messages[0].second.find("Export failed!"), std::string::npos) << m_messages[0].second;
    EXPECT_NE(m_messages[0].second.find(m_chosenFile.toStdString()), std::string::npos);
    // The message carries the system's reason for the failure as well as the file name.
    EXPECT_NE(m_messages[0].second.find("No such file or directory"), std::string::npos);
    // Cleared so that the later import checks count only their own messages.
    m_messages.clear();
  }
  m_chosenFile = QString::fromStdString((m_root.path() / "mobil.rs").string());
  CTranslationRuleSet second;
  LocationWindow dialog(second, nullptr, m_prompts);
  // Loading the file saved from `first` into the empty `second` must show no message and must make
  // both sets' XML equal.
  QTest::mouseClick(Button(&dialog, "Konfiguration laden"), Qt::LeftButton);
  EXPECT_TRUE(m_messages.empty());
  EXPECT_EQ(second.toXML(), first.toXML());
  auto* rules = dialog.findChild<QTreeWidget*>();
  ASSERT_EQ(rules->topLevelItemCount(), 1) << "the rule list shows the imported rules";
  EXPECT_EQ(rules->topLevelItem(0)->text(2), "Mobil");

  m_chosenFile = QString::fromStdString((m_root.path() / "empty.rs").string());
  { std::ofstream(m_chosenFile.toStdString()); }
  second.SmartRoutingNumbers.set("typed after the import");
  QTest::mouseClick(Button(&dialog, "Konfiguration laden"), Qt::LeftButton);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].first, dialog.windowTitle().toStdString());
  EXPECT_EQ(m_messages[0].second, Text(TextId::ImportInvalidFormat, TextSet::German));
  // The refused import still writes the pages' last values back into `second`, overwriting the
  // value set directly on the set.
  EXPECT_EQ(second.toXML(), first.toXML()) << "the settings as the pages were last filled";
}

}  // namespace
