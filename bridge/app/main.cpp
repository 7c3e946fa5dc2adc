// hollisand: the hands-free bridge. Makes the PC the hands-free unit of a
// paired phone and carries the calls of a hands-free line of quorvanta.tsp.
#include <cstdlib>
#include <memory>

#include <QApplication>

#include "bridge/bluetooth/bluez/bluez_backend.h"
#include "bridge/bluetooth/stream/stream_backend.h"
#include "bridge/core/bridge_settings.h"
#include "bridge/window/app_icon.h"
#include "bridge/window/main_window.h"
#include "common/trace_log.h"
#include "cli/standard_options.h"

namespace {

constexpr cli::ProgramText kProgram{
    "hollisand",
    "Usage: hollisand\n",
    "Shows the hands-free bridge's window and tray icon. Settings live in the\n"
    "registry store under Software\\Zentavrix\\Quorvanta\\BTHandsFreeProfile.\n"
    "Bluetooth goes through BlueZ on the system bus. For trying the bridge\n"
    "without a phone, HOLLISAND_TEST_GATEWAY=PATH runs the hands-free dialogue\n"
    "over a pseudo-terminal, device or Unix socket at PATH instead.\n"};

std::unique_ptr<IBluetoothBackend> MakeBackend() {
  if (const char* path = std::getenv("HOLLISAND_TEST_GATEWAY"); path != nullptr && *path != '\0') {
    return std::make_unique<StreamBackend>(path);
  }
  return std::make_unique<BluezBackend>();
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  if (argc > 1) return cli::UsageError(kProgram, "no arguments are taken");
  InitTrace("Hollisand");
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  application.setWindowIcon(AppIcon());
  BridgeSettings settings;
  settings.Load();
  auto backend = MakeBackend();
  MainWindow window(backend.get(), &settings);
  window.setWindowIcon(application.windowIcon());
  window.Initialise();
  window.show();
  return application.exec();
}
