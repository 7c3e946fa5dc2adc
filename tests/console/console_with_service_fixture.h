/*
 * Runs each test against the real service process. The fixture picks a free loopback port and
 * writes it into both the service's and the client's configuration. It sets the Language registry
 * value that selects the German texts, creates an offscreen QApplication, then starts the service
 * and waits until it reports its event thread. Tests open a MainWindow with OpenConsole and find
 * buttons by their exact text.
 */
#pragma once

// The console against the real service: brackwen /application on the test
// provider's lines, on a loopback port of its own, with the console's texts
// in German.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "common/config_store.h"
#include "console/windows/lines_page.h"
#include "console/windows/main_window.h"
#include "service/records/client_configuration.h"
#include "service/records/server_configuration_store.h"
#include "support/interactive_process.h"
#include "support/run_program.h"
#include "telephony/runtime_fixture.h"
#include "tests/platform/net/loopback.h"

class ConsoleWithServiceTest : public TelephonyTest {
 protected:
  void SetUp() override {
    using namespace std::chrono_literals;
    AddProvider("test_provider_unhold.tsp");
    {
      // The listener serves only to get a free port; it closes at the end of this block so the
      // service can bind that port.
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
    // Language 1 selects the German texts that the tests' captions are compared with.
    ASSERT_TRUE(writeConfigDWORD("Software\\Zentavrix\\Kestavon", "Language", 1));
    // The platform is set before the QApplication exists, so no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    m_application = std::make_unique<QApplication>(m_argc, m_argv);
    // The service starts last, after the configuration file it reads has been written.
    StartService();
  }

  void StartService() {
    using namespace std::chrono_literals;
    ASSERT_TRUE(m_service.Start(testsupport::BuiltProgram("brackwen"), {"/application", "--trace"}));
    // A started process is not yet serving; the trace line shows it is, with up to 20 s allowed.
    ASSERT_FALSE(m_service.WaitForLine("Event thread successfully created", 20s).empty());
  }

  // Shows the console and waits until it lists the service's lines.
  static void OpenConsole(MainWindow& window) {
    window.show();
    window.Start();
    // Rows listed with the status hidden means a configuration from the service has arrived and
    // been shown.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.Lines()->List()->topLevelItemCount() > 0 && !window.Lines()->State().StatusVisible(); },
        20000));
  }

  static QPushButton* Button(QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
      // Returns the first button whose text matches exactly, or nullptr when none does.
      if (button->text() == text) return button;
    }
    return nullptr;
  }

  uint16_t m_port = 0;
  testsupport::InteractiveProcess m_service;
  // QApplication keeps references to argc and argv, so they are members declared before
  // m_application and outlive it.
  int m_argc = 1;
  char m_name[9] = "tolmerin";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_application;
};
