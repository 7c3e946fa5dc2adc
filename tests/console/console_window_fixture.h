#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "common/config_store.h"
#include "console/windows/lines_page.h"
#include "console/windows/main_window.h"
#include "console/windows/user_prompts.h"
#include "service/records/client_configuration.h"
#include "tests/console/service_peer.h"
#include "tests/support/temp_root.h"

namespace consoletest {

// A Qt application on the offscreen platform in a fresh system root, with
// the user's message boxes and file choices answered by the test.
class ConsoleWindowTest : public testsupport::SystemRootTest {
 protected:
  ConsoleWindowTest() {
    // Offscreen unless a platform is chosen (xcb under Xvfb for pictures).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    m_application = std::make_unique<QApplication>(m_argc, m_argv);
    m_prompts.message = [this](QWidget*, QMessageBox::Icon, const QString& caption, const QString& text) {
      m_messages.emplace_back(caption.toStdString(), text.toStdString());
    };
    m_prompts.fileName = [this](QWidget*, const QString&, bool) { return m_chosenFile; };
    m_prompts.confirm = [this](QWidget*, const QString& caption, const QString& text) {
      m_questions.emplace_back(caption.toStdString(), text.toStdString());
      return m_confirmAnswer;
    };
    m_prompts.unsaved = [this](QWidget*, const QString& caption, const QString& text) {
      m_questions.emplace_back(caption.toStdString(), text.toStdString());
      return m_unsavedAnswer;
    };
    // The windows in German, as the tests name their buttons; a test that
    // looks at the English ones chooses them.
    UseGermanTexts();
  }

  // Sets "Language" so that the texts are the German ones.
  static void UseGermanTexts() {
    ASSERT_TRUE(createRegistryKey("Software", "Zentavrix"));
    ASSERT_TRUE(createRegistryKey("Software\\Zentavrix", "Kestavon"));
    ASSERT_TRUE(writeConfigDWORD("Software\\Zentavrix\\Kestavon", "Language", 1));
  }
  // "Language" 0: the English texts.
  static void UseEnglishTexts() { ASSERT_TRUE(writeConfigDWORD("Software\\Zentavrix\\Kestavon", "Language", 0)); }

  // Points the console's client configuration at `port` on this machine.
  static void PointConsoleAt(uint16_t port) {
    CClientConfiguration configuration;
    configuration.ServerPort.set(std::to_string(port));
    configuration.SaveConfiguration();
  }

  // The next message the console sent to `peer`, keeping the window alive
  // meanwhile; "" when none came within `timeout`.
  static std::string NextMessage(ServicePeer& peer, int timeoutMs = 10000) {
    std::string message;
    (void)QTest::qWaitFor(
        [&] {
          message = peer.ReadMessage(std::chrono::milliseconds(10));
          return !message.empty();
        },
        timeoutMs);
    return message;
  }

  static QPushButton* Button(QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
      if (button->text() == text || button->objectName() == text) {
        return button;
      }
    }
    return nullptr;
  }

  // Opens the main window against m_peer with German texts and answers its
  // first request with `lines` lines.
  void OpenConsole(MainWindow& window, int lines) {
    UseGermanTexts();
    PointConsoleAt(m_peer.port());
    window.show();
    window.Start();
    ASSERT_TRUE(m_peer.Accept());
    ASSERT_EQ(MemberValue(NextMessage(m_peer), "ClientRequest"), "REQUEST_SERVERCONFIG");
    ASSERT_TRUE(m_peer.Send(ConfigurationText(lines)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Lines()->List()->topLevelItemCount() == lines; }));
  }

  // With ZENTAVRIX_SCREENSHOT_DIR set (and a real display) saves the screen
  // with `window` shown as NAME.png there, for a person to look at.
  static void Shoot(QWidget* window, const char* name) {
    const char* folder = std::getenv("ZENTAVRIX_SCREENSHOT_DIR");
    if (folder == nullptr) return;
    window->show();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Let the window manager draw its frame; only the picture waits for it.
    QTest::qWait(400);
    window->screen()->grabWindow(0).save(QString("%1/%2.png").arg(folder, name));
  }

  // Shoot of each tab of the window's tab widget, named NAME-INDEX.
  static void ShootEveryTab(QWidget* window, const std::string& name) {
    if (std::getenv("ZENTAVRIX_SCREENSHOT_DIR") == nullptr) return;
    auto* tabs = window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int tab = 0; tab < tabs->count(); ++tab) {
      tabs->setCurrentIndex(tab);
      Shoot(window, (name + "-" + std::to_string(tab)).c_str());
    }
    tabs->setCurrentIndex(0);
  }

  static void Select(MainWindow& window, int row) {
    QTreeWidget* list = window.Lines()->List();
    list->setCurrentItem(list->topLevelItem(row));
  }

  int m_argc = 1;
  char m_name[9] = "tolmerin";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_application;
  UserPrompts m_prompts;
  std::vector<std::pair<std::string, std::string>> m_messages;  // caption, text
  QString m_chosenFile;
  std::vector<std::pair<std::string, std::string>> m_questions;  // caption, text
  bool m_confirmAnswer = true;
  QMessageBox::StandardButton m_unsavedAnswer = QMessageBox::Discard;
  ServicePeer m_peer;
};

}  // namespace consoletest
