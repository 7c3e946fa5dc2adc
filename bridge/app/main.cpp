// hollisand: the hands-free bridge. Makes the PC the hands-free unit of a
// paired phone and carries the calls of a hands-free line of quorvanta.tsp.
#include <cstdlib>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QSocketNotifier>
#include <QStandardPaths>

#include "bridge/app/single_instance.h"
#include "bridge/bluetooth/bluez/bluez_backend.h"
#include "bridge/bluetooth/stream/stream_backend.h"
#include "bridge/core/bridge_settings.h"
#include "bridge/window/app_icon.h"
#include "bridge/window/main_window.h"
#include "cli/signal_watch.h"
#include "cli/standard_options.h"
#include "common/desktop/display_check.h"
#include "common/desktop/qt_translation.h"
#include "common/trace_log.h"
#include "platform/system_root.h"

namespace {

constexpr cli::ProgramText kProgram{
    "hollisand",
    "Usage: hollisand\n",
    "Shows the hands-free bridge's window and tray icon. Settings live in the\n"
    "registry store under Software\\Zentavrix\\Quorvanta\\BTHandsFreeProfile.\n"
    "Bluetooth goes through BlueZ on the system bus. For trying the bridge\n"
    "without a phone, HOLLISAND_TEST_GATEWAY=PATH runs the hands-free dialogue\n"
    "over a pseudo-terminal, device or Unix socket at PATH instead.\n"
    "One bridge runs per user: starting it again brings the running one's\n"
    "window to the front. SIGTERM, SIGINT and SIGHUP end it as \"Beenden\" does.\n"};

std::unique_ptr<IBluetoothBackend> MakeBackend(const BridgeSettings& settings) {
  if (const char* path = std::getenv("HOLLISAND_TEST_GATEWAY"); path != nullptr && *path != '\0') {
    return std::make_unique<StreamBackend>(path);
  }
  auto backend = std::make_unique<BluezBackend>();
  const std::string phone = settings.ClientDeviceName.empty() ? settings.ClientAddress : settings.ClientDeviceName;
  backend->EnableSound(SoundDevices{"", settings.AudioSink, settings.AudioSource}, "Anruf über " + phone);
  return backend;
}

// While Qt looks for its display: a display that cannot be opened is a
// fatal message to Qt, which would abort; say what is wrong and end instead.
void DisplayOpeningMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  std::cerr << "hollisand: " << message.toLocal8Bit().constData() << std::endl;
  if (type != QtFatalMsg) return;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::cerr << "hollisand: cannot open the display (DISPLAY=" << (display ? display : "")
            << ", WAYLAND_DISPLAY=" << (wayland ? wayland : "")
            << "): is it running, and may this user use it?" << std::endl;
  std::_Exit(1);
}

QString RuntimeFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QString::fromStdString(platform::TempFolder());
  return folder;
}

// Per system root, so that test roots never meet; the root's scope is a
// plain token.
QString InstanceName() { return QStringLiteral("hollisand-") + QString::fromStdString(platform::SystemRootScope()); }

int RunBridge(QApplication& application, cli::SignalWatch& signalWatch) {
  // The window speaks German; Qt's own buttons and dialogs should too.
  UseQtGerman(&application, true);
  application.setQuitOnLastWindowClosed(false);
  application.setWindowIcon(AppIcon());

  MainWindow* running = nullptr;
  SingleInstance instance(RuntimeFolder(), InstanceName());
  switch (instance.Claim([&running] {
    if (running) running->BringBack(true);
  })) {
    case SingleInstance::Role::kSecond:
      std::cout << "hollisand: already running; its window was brought to the front" << std::endl;
      return 0;
    case SingleInstance::Role::kSecondUnanswered:
      std::cerr << "hollisand: already running, but the running bridge does not answer" << std::endl;
      return 1;
    case SingleInstance::Role::kFailed:
      TraceStream(WARNING) << "no single-instance lock in " << RuntimeFolder().toStdString() << std::endl;
      break;
    case SingleInstance::Role::kFirst: break;
  }

  BridgeSettings settings;
  settings.Load();
  auto backend = MakeBackend(settings);
  MainWindow window(backend.get(), &settings);
  running = &window;
  window.setWindowIcon(application.windowIcon());
  window.Initialise();
  window.show();
  QSocketNotifier signalled(signalWatch.raisedFd(), QSocketNotifier::Read);
  QObject::connect(&signalled, &QSocketNotifier::activated, &window, [&window, &signalled] {
    signalled.setEnabled(false);
    window.close();  // as the user closing it: the phone disconnected, the link shut down
  });
  const int code = application.exec();
  running = nullptr;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  if (argc > 1) return cli::UsageError(kProgram, "no arguments are taken");
  if (const std::string missing = MissingDisplay(argc, argv); !missing.empty()) {
    std::cerr << "hollisand: " << missing << std::endl;
    return 1;
  }
  cli::SignalWatch signalWatch;  // before anything starts a thread
  signalWatch.Start([] {});
  InitTrace("Hollisand");
  qInstallMessageHandler(DisplayOpeningMessages);
  QApplication application(argc, argv);
  qInstallMessageHandler(nullptr);
  const int code = RunBridge(application, signalWatch);
  // Every object of the bridge is gone by now, its shared objects removed.
  if (signalWatch.Raised() != 0) signalWatch.EndBySignal();
  return code;
}
