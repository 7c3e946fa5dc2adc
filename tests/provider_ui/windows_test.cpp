// The configuration windows as a user meets them, offscreen: entered through
// the provider's ProviderConfig entry, driven by clicks and typing, against
// the phone simulator and the dialer. With ZENTAVRIX_SCREENSHOT_DIR set (and
// a real display) every window met is also saved as a picture there.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/module_path.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "provider/line_configuration.h"
#include "support/phone_sim_process.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;

using ProviderConfigEntry = void (*)(void*, void*, const char*, int);

// A free UDP port on loopback for the search to listen on.
uint16_t FreeUdpPort() {
  // Binding to port 0 (the zero-initialised sin_port) lets the kernel pick a free port on
  // 127.0.0.1. getsockname reads the chosen number back, and the socket is closed so the
  // provider's search can bind that port itself.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  // sin_port is in network byte order, hence ntohs before it is handed out as a plain number.
  return ntohs(address.sin_port);
}

template <typename T>
T* Find(QWidget* window, const char* name) {
  // findChild searches all descendants by object name, not only direct children. A null window
  // gives null, so a step can probe for a window that is not there yet.
  return window != nullptr ? window->findChild<T*>(name) : nullptr;
}

// Steps that act on the window on top, one after the other, polled from the
// event loop of whatever window runs; each returns true once it has acted.
class Driver {
 public:
  using Step = std::function<bool(QWidget* top)>;

  // `name` prefixes the pictures of this run.
  explicit Driver(std::vector<std::pair<std::string, Step>> steps, std::string name = "")
      : m_steps(std::move(steps)), m_name(std::move(name)) {
    // The timer fires from any event loop running on this thread, including the nested loops of
    // modal dialogs, so steps keep running while ProviderConfig blocks.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(50);
  }
  // The step it got stuck at; empty when all were done.
  std::string Pending() const { return m_next < m_steps.size() ? m_steps[m_next].first : std::string(); }

 private:
  // Nothing happens when every step has run or no modal window is visible. Otherwise the current
  // step is tried once per tick, and the index advances only when it returns true, so a step that
  // is not ready is retried 50 ms later.
  void Poll() {
    if (m_next >= m_steps.size()) return;
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr || !top->isVisible()) return;
    Shoot(top);
    if (m_steps[m_next].second(top)) ++m_next;
  }
  // A picture of the screen for each new window state met.
  void Shoot(QWidget* top) {
    const char* folder = std::getenv("ZENTAVRIX_SCREENSHOT_DIR");
    // m_shot remembers the step index last pictured, so each step gets at most one picture however
    // many ticks it waits. Its start value of SIZE_MAX lets step 0 be pictured.
    if (folder == nullptr || m_shot == m_next) return;
    m_shot = m_next;
    // Lets pending paint events through before the grab, so the picture shows the window's current
    // state.
    QApplication::processEvents();
    // With m_name "wifi-" and the third step "phone found", the file is
    // "<folder>/wifi-02-phone_found.png": the index is padded to two digits and spaces in the step
    // name become underscores.
    const QString file = QString("%1/%2%3-%4.png")
                             .arg(folder, QString::fromStdString(m_name))
                             .arg(m_next, 2, 10, QChar('0'))
                             .arg(QString::fromStdString(m_steps[m_next].first).replace(' ', '_'));
    // grabWindow(0) takes the whole screen, so windows below the top one appear in the picture
    // too.
    top->screen()->grabWindow(0).save(file);
  }

  // Pairs of step name (used by Pending and in picture names) and the action to try.
  std::vector<std::pair<std::string, Step>> m_steps;
  const std::string m_name;
  // Index of the step being waited for; it equals m_steps.size() once all have run.
  std::size_t m_next = 0;
  std::size_t m_shot = static_cast<std::size_t>(-1);
  QTimer m_timer;
};

bool Is(QWidget* top, const char* name) {
  return top->objectName() == name;
}

bool Click(QWidget* top, const char* window, const char* button) {
  // A false return makes the driver retry on the next tick, so a click asked for before the window
  // or its button is there, enabled and visible just waits.
  if (!Is(top, window)) return false;
  auto* target = Find<QAbstractButton>(top, button);
  if (target == nullptr || !target->isEnabled() || !target->isVisible()) return false;
  // Clicked from the event loop, not from the driver's timer: a window the
  // click opens runs a loop of its own, in which the driver must go on.
  QTimer::singleShot(0, target, [target] { QTest::mouseClick(target, Qt::LeftButton); });
  return true;
}

// The message box on top with `text`: answered with `button`.
bool Answer(QWidget* top, const QString& text, QMessageBox::StandardButton button) {
  // Any top window that is not a message box leaves the step pending.
  auto* box = qobject_cast<QMessageBox*>(top);
  if (box == nullptr) return false;
  // A wrong text is recorded as a failure, but the box is still answered so the run goes on
  // instead of hanging.
  EXPECT_EQ(box->text(), text);
  // A box without the wanted standard button is accepted instead. The click is deferred to the
  // event loop for the same reason as in Click.
  if (box->button(button) != nullptr) {
    QAbstractButton* target = box->button(button);
    QTimer::singleShot(0, target, [target] { QTest::mouseClick(target, Qt::LeftButton); });
  } else {
    box->accept();
  }
  return true;
}

bool TypeInto(QWidget* top, const char* window, const char* edit, const QString& text) {
  if (!Is(top, window)) return false;
  auto* field = Find<QLineEdit>(top, edit);
  if (field == nullptr) return false;
  // Clearing first makes a second TypeInto replace the text rather than append to it. keyClicks
  // then sends real key events, so the field's validators, length limits and edit signals act as
  // they would for a user.
  field->clear();
  QTest::keyClicks(field, text);
  return true;
}

class WindowsTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    // Offscreen unless a platform is chosen (xcb under Xvfb for pictures).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Registers the provider and sets a location through the command-line tool before the library
    // is loaded. A non-zero exit stops the test with the tool's output printed.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"providers", "add", "quorvanta.tsp"},
                                                 std::vector<std::string>{"location", "set", "--country", "1"}}) {
      const auto done = testsupport::RunProgram(testsupport::BuiltProgram("tapictl"), args);
      ASSERT_EQ(done.exitCode, 0) << testing::PrintToString(done);
    }
    // RTLD_NOW resolves all of the module's symbols at load, so a missing one fails here with
    // dlerror's text rather than halfway through a click.
    m_library = dlopen(platform::ModulePath("quorvanta.tsp").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr) << dlerror();
    // The tests call it with null, the library handle, a command line such as "/language=en /add",
    // and 1.
    m_entry = reinterpret_cast<ProviderConfigEntry>(dlsym(m_library, "ProviderConfig"));
    ASSERT_NE(m_entry, nullptr);
  }
  void TearDown() override {
    // Only closes a module that SetUp managed to open; a failed dlopen leaves m_library null.
    if (m_library != nullptr) dlclose(m_library);
  }

  void* m_library = nullptr;
  ProviderConfigEntry m_entry = nullptr;
};

// QApplication keeps references to argc and argv, so they live at namespace scope and outlive
// every application object built in the tests.
int g_argc = 1;
char g_name[] = "windows_test";
char* g_argv[] = {g_name, nullptr};

TEST_F(WindowsTest, AddingAPhoneThroughTheWizardGivesALineTheDialerDialsOn) {
  // The search port is stored as DiscoveryPort under the provider key. The simulator announces
  // itself to that same loopback port, with PIN 2468 and model "Simulated".
  const uint16_t searchPort = FreeUdpPort();
  platform::RegistryStore store;
  ASSERT_EQ(store.SetDword(ProviderKeyPath(), "DiscoveryPort", searchPort), platform::kErrorSuccess);
  testsupport::PhoneSimProcess phone;
  ASSERT_TRUE(phone.Start({"--pin", "2468", "--announce", "--announce-to", "127.0.0.1:" + std::to_string(searchPort),
                           "--model", "Simulated"}));

  // Built before the driver so the driver's timer can run on the application's event loop.
  QApplication app(g_argc, g_argv);
  Driver driver({
      {"welcome page", [](QWidget* top) { return Click(top, "autodetectWizard", "wifiOption"); }},
      {"wifi page", [](QWidget* top) { return Click(top, "autodetectWizard", "startWifiButton"); }},
      {"phone found",
       [](QWidget* top) {
         // Waits until the search has listed exactly the one simulator before pressing Next.
         auto* list = Find<QListWidget>(top, "deviceList");
         return list != nullptr && list->count() == 1 && Click(top, "autodetectWizard", "nextButton");
       }},
      {"result page",
       [](QWidget* top) {
         auto* next = Find<QPushButton>(top, "nextButton");
         // The same Next button reads "Finish" only on the result page, so the step waits until
         // then. The row is selected directly before the click.
         if (next == nullptr || next->text() != "Finish") return false;
         Find<QListWidget>(top, "deviceList")->setCurrentRow(0);
         return Click(top, "autodetectWizard", "nextButton");
       }},
      {"pin dialog", [](QWidget* top) { return TypeInto(top, "pinDialog", "pinEdit", "1111") && Click(top, "pinDialog", "okButton"); }},
      {"wrong pin", [](QWidget* top) { return Answer(top, "Wrong PIN!", QMessageBox::Ok); }},
      {"pin dialog again",
       [](QWidget* top) {
         if (!Is(top, "pinDialog")) return false;
         // Checked before typing, since TypeInto clears the field anyway.
         EXPECT_TRUE(Find<QLineEdit>(top, "pinEdit")->text().isEmpty()) << "the wrong PIN is not left in the field";
         return TypeInto(top, "pinDialog", "pinEdit", "2468") && Click(top, "pinDialog", "okButton");
       }},
      {"phone list",
       [](QWidget* top) {
         auto* list = Find<QTreeWidget>(top, "phoneList");
         if (list == nullptr || list->topLevelItemCount() != 1) return false;
         // The model "Simulated" from the simulator's arguments is listed as "Simulated WLAN".
         EXPECT_EQ(list->topLevelItem(0)->text(0), "Simulated WLAN");
         return Click(top, "phoneListDialog", "okButton");
       }},
      {"telephony host notice",
       [](QWidget* top) {
         auto* box = qobject_cast<QMessageBox*>(top);
         if (box == nullptr) return false;
         // The host takes the new line by itself: nothing to restart.
         EXPECT_TRUE(box->text().endsWith("no restart is needed.")) << box->text().toStdString();
         return Answer(top, box->text(), QMessageBox::Ok);
       }},
  }, "wifi-");
  // Shows the windows modally and returns only once they are closed; every step above runs from
  // the driver's timer inside this call.
  m_entry(nullptr, m_library, "/language=en /add", 1);
  // An unfinished run names the step it stopped at.
  ASSERT_EQ(driver.Pending(), "");

  LineConfiguration line(0);
  line.LoadFromRegistry();
  EXPECT_EQ(line.getLineName(), "Simulated WLAN");
  EXPECT_EQ(line.getUserPIN(), "2468");
  EXPECT_EQ(line.getWifiSettings().Hostname, "localhost");
  EXPECT_EQ(line.getWifiSettings().Port, 6000u);
  // The simulator listens on a port of its own, not the phone app's.
  ASSERT_EQ(store.SetDword(line.getLineKeyPath(), "Port", phone.port()), platform::kErrorSuccess);
  ASSERT_EQ(store.SetDword(line.getLineKeyPath(), "CloudFallBack", 0), platform::kErrorSuccess);
  const auto dialled =
      testsupport::RunProgram(testsupport::BuiltProgram("tapictl"), {"dial", "0", "5551234", "--wait", "3"});
  EXPECT_NE(dialled.out.find("state=LINECALLSTATE_CONNECTED"), std::string::npos) << testing::PrintToString(dialled);
  EXPECT_FALSE(phone.WaitForLine(R"("DESTINATIONADDRESS": "5551234")", 5s).empty());
}

TEST_F(WindowsTest, EveryDialogShowsItsTextsInBothLanguages) {
  // One set of expected texts per language; only cloudName is the same in both.
  struct Case {
    const char* language;
    QString addButton, settingsTitle, bluetoothHint, noSerialPortStart, cloudName, qtYes;
  };
  const Case cases[] = {
      {"/language=en", "Connect new device", "Phone settings", "Used Bluetooth profile: SPP",
       "There is no Bluetooth serial port.", "Android Phone Cloud", "&Yes"},
      {"/language=de", "Neues Gerät verbinden", "Telefon Einstellungen",
       "Die Verbindung wird mithilfe von Bluetooth SPP hergestellt.", "Es gibt keine serielle Bluetooth-Schnittstelle.",
       "Android Phone Cloud", "&Ja"},
  };
  QApplication app(g_argc, g_argv);
  for (const Case& c : cases) {
    // Each language runs the whole walk with a fresh Driver. The previous one is destroyed at the
    // end of the loop body, which stops its timer.
    SCOPED_TRACE(c.language);
    Driver driver({
        {"wizard welcome", [](QWidget* top) { return Click(top, "autodetectWizard", "bluetoothOption"); }},
        {"bluetooth page",
         [&c](QWidget* top) {
           if (!Is(top, "autodetectWizard")) return false;
           bool shown = false;
           // Scans every label, since the hint only has to appear on some visible label of the
           // page.
           for (QLabel* label : top->findChildren<QLabel*>()) shown = shown || (label->isVisible() && label->text() == c.bluetoothHint);
           EXPECT_TRUE(shown);
           return Click(top, "autodetectWizard", "addManuallyButton");
         }},
        {"settings of a manual phone",
         [&c](QWidget* top) {
           if (!Is(top, "phoneSettingsDialog")) return false;
           EXPECT_EQ(top->windowTitle(), c.settingsTitle);
           auto* mode = Find<QComboBox>(top, "modeCombo");
           EXPECT_EQ(mode->currentText(), "Bluetooth");
           EXPECT_TRUE(Find<QComboBox>(top, "comPortCombo")->isVisible());
           // No serial port: the dialog says how to bind one, and the rest stays editable.
           auto* hint = Find<QLabel>(top, "noSerialPortLabel");
           EXPECT_TRUE(hint->isVisible());
           EXPECT_TRUE(hint->text().startsWith(c.noSerialPortStart)) << hint->text().toStdString();
           EXPECT_TRUE(hint->text().contains("rfcomm bind"));
           EXPECT_TRUE(Find<QLineEdit>(top, "nameEdit")->isEnabled());
           EXPECT_EQ(Find<QLineEdit>(top, "nameEdit")->text(), "Android Phone Bluetooth");
           return TypeInto(top, "phoneSettingsDialog", "pinEdit", "1234");
         }},
        {"cloud mode",
         [&c](QWidget* top) {
           if (!Is(top, "phoneSettingsDialog")) return false;
           // Index 0 of modeCombo is the cloud mode: the name switches to the cloud name, the
           // serial-port hint hides and Test appears.
           Find<QComboBox>(top, "modeCombo")->setCurrentIndex(0);
           EXPECT_EQ(Find<QLineEdit>(top, "nameEdit")->text(), c.cloudName) << "the name follows the mode";
           EXPECT_FALSE(Find<QLabel>(top, "noSerialPortLabel")->isVisible());
           EXPECT_TRUE(Find<QPushButton>(top, "testButton")->isVisible());
           EXPECT_FALSE(Find<QPushButton>(top, "autodetectButton")->isVisible());
           return TypeInto(top, "phoneSettingsDialog", "modeEdit", "123456789") &&
                  Click(top, "phoneSettingsDialog", "testButton");
         }},
        {"connection test", [](QWidget* top) { return Click(top, "connectionTestDialog", "closeButton"); }},
        {"start app mode",
         [](QWidget* top) {
           if (!Is(top, "phoneSettingsDialog")) return false;
           // Index 2 switches to the mode this step is named after before Help is clicked.
           Find<QComboBox>(top, "modeCombo")->setCurrentIndex(2);
           return Click(top, "phoneSettingsDialog", "helpButton");
         }},
        {"help", [](QWidget* top) { return qobject_cast<QMessageBox*>(top) != nullptr && (static_cast<QMessageBox*>(top)->accept(), true); }},
        {"cancel the manual phone", [](QWidget* top) { return Click(top, "phoneSettingsDialog", "cancelButton"); }},
        {"phone list without it",
         [&c](QWidget* top) {
           // A cancelled manual phone is removed again.
           if (!Is(top, "phoneListDialog") || Find<QTreeWidget>(top, "phoneList")->topLevelItemCount() != 0) return false;
           EXPECT_EQ(Find<QPushButton>(top, "addButton")->text(), c.addButton);
           // With no phone in the list, Edit stays disabled.
           EXPECT_FALSE(Find<QPushButton>(top, "editButton")->isEnabled());
           // Qt's own buttons speak the window's language too.
           EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), c.qtYes);
           return Click(top, "phoneListDialog", "aboutButton");
         }},
        {"about box", [](QWidget* top) { return Is(top, "aboutDialog") && (static_cast<QDialog*>(top)->accept(), true); }},
        {"close", [](QWidget* top) { return Click(top, "phoneListDialog", "cancelButton"); }},
    }, std::string(c.language).substr(10) + "-");
    // The language switch and /add go together on one command line, for example "/language=de
    // /add".
    m_entry(nullptr, m_library, (std::string(c.language) + " /add").c_str(), 1);
    EXPECT_EQ(driver.Pending(), "");
  }
}

TEST_F(WindowsTest, CloudPageAndManualWifiPhoneEndAsLines) {
  QApplication app(g_argc, g_argv);
  Driver driver({
      {"welcome", [](QWidget* top) { return Click(top, "autodetectWizard", "cloudOption"); }},
      {"cloud page",
       [](QWidget* top) {
         // TypeInto fails only while the wizard is not on top. With the 8-character ID typed, Next
         // must still be disabled; the later TypeInto results go unchecked because the window is
         // already known to be there.
         if (!TypeInto(top, "autodetectWizard", "cloudIdEdit", "12345678")) return false;
         EXPECT_FALSE(Find<QPushButton>(top, "nextButton")->isEnabled()) << "8 characters";
         TypeInto(top, "autodetectWizard", "cloudIdEdit", "123456789");
         TypeInto(top, "autodetectWizard", "cloudPinEdit", "4321");
         return Click(top, "autodetectWizard", "nextButton");
       }},
      {"phone list", [](QWidget* top) { return Click(top, "phoneListDialog", "okButton"); }},
      {"telephony host question", [](QWidget* top) { return qobject_cast<QMessageBox*>(top) != nullptr && Answer(top, static_cast<QMessageBox*>(top)->text(), QMessageBox::No); }},
  }, "cloud-");
  m_entry(nullptr, m_library, "/language=en /add", 1);
  ASSERT_EQ(driver.Pending(), "");
  LineConfiguration line(0);
  line.LoadFromRegistry();
  // The cloud page leads to connection mode 0 and the default name "Android Phone Cloud", with the
  // typed ID and PIN stored.
  EXPECT_EQ(line.getConnectionMode(), 0);
  EXPECT_EQ(line.getLineName(), "Android Phone Cloud");
  EXPECT_EQ(line.getPushSettings().UserID, "123456789");
  EXPECT_EQ(line.getUserPIN(), "4321");
}

}  // namespace
