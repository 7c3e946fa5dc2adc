// The window offscreen, against a gateway played over a pseudo-terminal.
#include <cstdlib>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "audio_gateway_sim.h"
#include "bridge/bluetooth/stream/stream_backend.h"
#include "bridge/window/device_list_dialog.h"
#include "bridge/window/main_window.h"
#include "platform/shared_memory.h"
#include "platform/win_errors.h"
#include "qt_application.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;

// Walks every descendant push button of `parent` in findChildren order and returns the first whose
// text matches exactly, or nullptr when none does; the tests use that null both to check that a
// button is absent and, inside PumpUntil, to wait for one to appear.
QPushButton* ButtonIn(QWidget* parent, const QString& text) {
  for (QPushButton* button : parent->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Each test gets a window whose StreamBackend talks to the slave side of a pseudo-terminal, while
// AudioGatewaySim drives the master side as the phone.
class MainWindowTest : public testsupport::SystemRootTest {
 protected:
  // The slave is put into raw mode before either end is handed on, so bytes pass between the
  // simulated phone and the backend without echo, line buffering or newline translation.
  void SetUp() override {
    EnsureQtApplication(true);
    int master = -1;
    // openpty returns 0 on success; the master goes to the phone simulation, and m_slave stays
    // here so TearDown can close it.
    ASSERT_EQ(openpty(&master, &m_slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(m_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    m_phone = std::make_unique<AudioGatewaySim>(master);
    // The backend opens the terminal again through its device path from ttyname rather than taking
    // m_slave itself.
    m_backend = std::make_unique<StreamBackend>(ttyname(m_slave));
    // A client address and name are set before the window is built, so at start it has a phone to
    // connect to; the tests wait for `connected` and expect "Testfon" on the name line.
    m_settings.ClientAddress = "00:00:00:00:00:01";
    m_settings.ClientDeviceName = "Testfon";
    m_window = std::make_unique<MainWindow>(m_backend.get(), &m_settings);
    m_window->Initialise();
    m_window->show();
  }
  // The window goes first, while the slave is still open; phone and backend are then released by
  // member destruction in reverse order of declaration.
  void TearDown() override {
    m_window.reset();
    ::close(m_slave);
  }

  QPushButton* Button(const QString& text) { return ButtonIn(m_window.get(), text); }
  QPushButton* PopupButton(const QString& text) { return ButtonIn(m_window->settingsPopup(), text); }
  // Opens the settings pop-up through its "=" button; the assertion makes a missing pop-up fail
  // here rather than as a null button later.
  void OpenPopup() {
    Button(QStringLiteral("="))->click();
    ASSERT_TRUE(m_window->settingsPopup()->isVisible());
  }

  int m_slave = -1;
  std::unique_ptr<AudioGatewaySim> m_phone;
  std::unique_ptr<StreamBackend> m_backend;
  BridgeSettings m_settings;
  std::unique_ptr<MainWindow> m_window;
};

// The dial button follows the call: a ring shows "Annehmen" beside "Abweisen", answering must
// reach the phone as ATA, and the connection button then disconnects by hand, giving the colour
// the state test expects for no connection.
TEST_F(MainWindowTest, ConnectsAtStartRingsAndAnswersFromTheDialButton) {
  ASSERT_TRUE(PumpUntil([&] { return m_window->state().connected; }, 5s)) << "auto-connect";
  EXPECT_EQ(m_window->state().StatusColour(), QColor(120, 234, 105));
  ASSERT_NE(Button(QStringLiteral("Verbindung trennen")), nullptr);
  m_phone->Ring("+49301234", "Anna");
  QPushButton* answer = nullptr;
  // The assignment inside the predicate keeps the button found on the last poll, so it can be
  // clicked without another lookup.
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

TEST_F(MainWindowTest, ShowsTheCallerWhileRingingAndDuringTheCall) {
  ASSERT_TRUE(PumpUntil([&] { return m_window->state().connected; }, 5s));
  EXPECT_EQ(m_window->nameLineText(), "Testfon");
  m_phone->Ring("+49301234", "Anna");
  ASSERT_TRUE(PumpUntil([&] { return m_window->nameLineText() == "Anruf von Anna (+49301234)"; }, 5s))
      << m_window->nameLineText().toStdString();
  Button(QStringLiteral("Annehmen"))->click();
  ASSERT_TRUE(PumpUntil([&] { return m_window->nameLineText() == "Gespräch mit Anna (+49301234)"; }, 5s))
      << m_window->nameLineText().toStdString();
  // Once the phone hangs up, the name line falls back to the device name, the same text as before
  // the ring.
  m_phone->RemoteHangsUp();
  ASSERT_TRUE(PumpUntil([&] { return m_window->nameLineText() == "Testfon"; }, 5s))
      << m_window->nameLineText().toStdString();
}

TEST_F(MainWindowTest, ShowsTheDialledNumberWhileTheCallIsSetUp) {
  ASSERT_TRUE(PumpUntil([&] { return m_window->state().connected; }, 5s));
  m_phone->SetSilent(true);  // the phone takes the dial but reports nothing yet
  // findChild returns the first QLineEdit it finds, which this test takes to be the number field.
  m_window->findChild<QLineEdit*>()->setText(QStringLiteral("0301234"));
  Button(QStringLiteral("Wählen"))->click();
  ASSERT_TRUE(PumpUntil([&] { return m_window->nameLineText() == "Wähle 0301234"; }, 5s))
      << m_window->nameLineText().toStdString();
}

// Changing a shown window's flags in Qt hides it, so after each toggle the test checks that the
// setting, the toggle's check state and the on-top flag agree and that the window is still
// visible.
TEST_F(MainWindowTest, TurningAlwaysOnTopOffOrOnKeepsTheWindowOnScreen) {
  ASSERT_TRUE(m_window->isVisible());
  ASSERT_TRUE(m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  OpenPopup();
  QPushButton* onTop = PopupButton(QStringLiteral("Immer im Vordergrund"));
  ASSERT_NE(onTop, nullptr);
  onTop->click();
  EXPECT_FALSE(m_settings.AlwaysOnTop);
  EXPECT_FALSE(onTop->isChecked());
  EXPECT_FALSE(m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(m_window->isVisible()) << "a change of the window's flags hides it unless it is shown again";
  onTop->click();
  EXPECT_TRUE(m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(m_window->isVisible());

  // Brought back after a call, it keeps what the toggle says.
  onTop->click();
  // With the toggle left off by the click above, bringing the window back with false must not
  // restore the on-top flag.
  m_window->BringBack(false);
  EXPECT_FALSE(m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(m_window->isVisible());
}

// Offscreen there is no system tray, so the hide button must minimise rather than fade out, and a
// normal taskbar window is needed to restore it.
TEST_F(MainWindowTest, WithoutATrayHideMinimisesAndTheWindowComesBack) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "offscreen has no tray";
  ASSERT_FALSE(m_window->windowFlags().testFlag(Qt::Tool)) << "keeps a taskbar button to come back by";
  Button(QStringLiteral("_"))->click();
  EXPECT_TRUE(m_window->isMinimized());
  EXPECT_FALSE(m_window->state().hiding) << "no fading out to nowhere";
  m_window->BringBack(true);
  EXPECT_FALSE(m_window->isMinimized());
  EXPECT_TRUE(m_window->isVisible());

  // A call that ends does not hide it either.
  ASSERT_TRUE(PumpUntil([&] { return m_window->state().connected; }, 5s));
  m_phone->Ring("+49301234", "Anna");
  ASSERT_TRUE(PumpUntil([&] { return m_window->state().callState == kCallIncomingRinging; }, 5s));
  m_phone->RemoteHangsUp();
  ASSERT_TRUE(PumpUntil([&] { return m_window->state().callState == kCallStandby; }, 5s));
  // Without a tray the delay after a missed ring is 0, where the state test gives 5000 for the
  // same change with a tray.
  EXPECT_EQ(m_window->state().HideDelayMs(kCallIncomingRinging, kCallStandby), 0);
  EXPECT_TRUE(m_window->isVisible());
}

// The window is moved to a known point first, so any repositioning caused by opening the debug
// area would show up as a changed pos().
TEST_F(MainWindowTest, DiagnoseKeepsTheWindowWhereItIsAndClosesThePopup) {
  m_window->move(180, 140);
  const QPoint before = m_window->pos();
  OpenPopup();
  PopupButton(QStringLiteral("Diagnose"))->click();
  EXPECT_FALSE(m_window->settingsPopup()->isVisible());
  EXPECT_EQ(m_window->pos(), before);
  EXPECT_TRUE(m_window->findChild<QComboBox*>()->isVisible()) << "the debug area is shown";
}

// No pty or window here; each test builds its own against a backend path that does not exist, so
// nothing can connect.
class FreshSystemTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override { EnsureQtApplication(true); }
};

// Choices are made while the window lives; the inner scope ends it before a fresh BridgeSettings
// reads them back, so the checks see only what was stored.
TEST_F(FreshSystemTest, ThePhoneChosenAndTheTogglesSetAreKeptAfterARestart) {
  StreamBackend backend("/nonexistent/hollisand-gateway");
  BridgeSettings settings;
  settings.Load();
  settings.AutoConnectBluetooth = false;  // nothing to connect to here
  {
    MainWindow window(&backend, &settings);
    window.Initialise();
    window.show();
    // Feeds one discovered device straight in, then selects it in the device dialog and clicks
    // Verbinden so that its address and name are taken.
    window.DiscoveryComplete({{QStringLiteral("00:11:22:33:44:55"), QStringLiteral("Pixel")}}, 0);
    auto* dialog = qobject_cast<DeviceListDialog*>(window.deviceDialog());
    ASSERT_NE(dialog, nullptr);
    dialog->list()->setCurrentItem(dialog->list()->topLevelItem(0));
    ButtonIn(dialog, QStringLiteral("Verbinden"))->click();
    window.ShowSettingsPopup(QPoint(0, 0));
    // One click each; the expectations below show that both toggles end up off.
    ButtonIn(window.settingsPopup(), QStringLiteral("Bei Anruf anzeigen"))->click();
    ButtonIn(window.settingsPopup(), QStringLiteral("Nach Anruf verbergen"))->click();
  }
  BridgeSettings restarted;
  restarted.Load();
  EXPECT_EQ(restarted.ClientAddress, "00:11:22:33:44:55");
  EXPECT_EQ(restarted.ClientDeviceName, "Pixel");
  EXPECT_FALSE(restarted.ShowOnCall);
  EXPECT_FALSE(restarted.HideAfterCall);
  // This one was set on the settings object in code, not through a toggle, and is still read back
  // as false.
  EXPECT_FALSE(restarted.AutoConnectBluetooth);
}

TEST_F(FreshSystemTest, ALinkThatCannotBeSetUpIsShownInTheWindow) {
  // Shared memory of the link's name that is too small for the link's view.
  platform::SharedMemory wrong;
  // Held for the whole test, so the undersized object still exists while Initialise sets up the
  // link; the failure has to reach the status text.
  ASSERT_EQ(wrong.Create("Global\\QuillmeshServiceSendObject", 64), platform::kErrorSuccess);
  StreamBackend backend("/nonexistent/hollisand-gateway");
  BridgeSettings settings;
  settings.AutoConnectBluetooth = false;
  MainWindow window(&backend, &settings);
  window.Initialise();
  EXPECT_TRUE(window.statusText().contains(QStringLiteral("InitSharedMemory() failed")))
      << window.statusText().toStdString();
}

}  // namespace
