// The window offscreen, against a gateway played over a pseudo-terminal.
#include <cstdlib>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QPushButton>
#include <gtest/gtest.h>

#include "audio_gateway_sim.h"
#include "bridge/bluetooth/stream/stream_backend.h"
#include "bridge/window/main_window.h"
#include "qt_application.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;

class MainWindowTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    EnsureQtApplication(true);
    int master = -1;
    ASSERT_EQ(openpty(&master, &m_slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(m_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    m_phone = std::make_unique<AudioGatewaySim>(master);
    m_backend = std::make_unique<StreamBackend>(ttyname(m_slave));
    m_settings.ClientAddress = "00:00:00:00:00:01";
    m_settings.ClientDeviceName = "Testfon";
    m_window = std::make_unique<MainWindow>(m_backend.get(), &m_settings);
    m_window->Initialise();
    m_window->show();
  }
  void TearDown() override {
    m_window.reset();
    ::close(m_slave);
  }

  QPushButton* Button(const QString& text) {
    for (QPushButton* button : m_window->findChildren<QPushButton*>()) {
      if (button->text() == text) return button;
    }
    return nullptr;
  }

  int m_slave = -1;
  std::unique_ptr<AudioGatewaySim> m_phone;
  std::unique_ptr<StreamBackend> m_backend;
  BridgeSettings m_settings;
  std::unique_ptr<MainWindow> m_window;
};

TEST_F(MainWindowTest, ConnectsAtStartRingsAndAnswersFromTheDialButton) {
  ASSERT_TRUE(PumpUntil([&] { return m_window->state().connected; }, 5s)) << "auto-connect";
  EXPECT_EQ(m_window->state().StatusColour(), QColor(120, 234, 105));
  ASSERT_NE(Button(QStringLiteral("Verbindung trennen")), nullptr);
  m_phone->Ring("+49301234", "Anna");
  QPushButton* answer = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (answer = Button(QStringLiteral("Annehmen"))) != nullptr; }, 5s));
  EXPECT_TRUE(Button(QStringLiteral("Abweisen"))->isVisible());
  answer->click();
  EXPECT_TRUE(m_phone->WaitForCommand("ATA", 5s));
  ASSERT_TRUE(PumpUntil([&] { return Button(QStringLiteral("Trennen")) != nullptr; }, 5s));
  EXPECT_FALSE(Button(QStringLiteral("Abweisen"))->isVisible());
  EXPECT_EQ(m_window->state().StatusColour(), QColor(43, 152, 14));

  Button(QStringLiteral("Verbindung trennen"))->click();
  ASSERT_TRUE(PumpUntil([&] { return Button(QStringLiteral("Verbindung herstellen")) != nullptr; }, 5s));
  EXPECT_TRUE(m_window->bridge().ManualDisconnect());
  EXPECT_EQ(m_window->state().StatusColour(), QColor(172, 172, 172));
}

}  // namespace
