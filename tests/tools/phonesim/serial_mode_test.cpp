// The simulator in serial mode, run in the background as a service would run
// it: no command input, the PIN from a file or the environment, its
// pseudo-terminal entered into the device map for as long as it runs.
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/serial/serial_device_map.h"
#include "platform/win_errors.h"
#include "provider/bluetooth_connection.h"
#include "provider/line_configuration.h"
#include "provider/recording_phone_line.h"
#include "support/phone_sim_process.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPin = "8642";

struct PinSource {
  const char* name;
  bool fromFile;
};

class SerialModeTest : public testsupport::SystemRootTest, public testing::WithParamInterface<PinSource> {
 protected:
  void TearDown() override { unsetenv("PHONESIM_PIN"); }
};

TEST_P(SerialModeTest, BackgroundSimulatorTakesItsPinAndLeavesTheDeviceMapWhenTerminated) {
  std::vector<std::string> args = {"--com", "6", "--no-input"};
  if (GetParam().fromFile) {
    const auto file = m_root.path() / "pin";
    std::ofstream(file) << kPin << "\n";
    args.insert(args.end(), {"--pin-file", file.string()});
  } else {
    setenv("PHONESIM_PIN", kPin, 1);
  }
  testsupport::PhoneSimProcess phone;
  ASSERT_TRUE(phone.StartSerial(args));
  platform::RegistryStore store;
  std::string device;
  ASSERT_EQ(platform::ResolveSerialDevice(store, "COM6", &device), platform::kErrorSuccess);
  EXPECT_EQ(device, phone.device());

  ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
  ASSERT_EQ(initConfigStore(7), 1);
  testsupport::RecordingPhoneLine line;
  line.getConfiguration().setUserPIN(kPin);
  BluetoothConnectionSettings bluetooth;
  bluetooth.BTSerialPort = 6;
  line.getConfiguration().setBluetoothSettings(bluetooth);
  line.SaveConfiguration();
  auto transport = std::make_unique<BluetoothConnection>(&line);
  line.SetTransport(transport.get());
  ASSERT_EQ(transport->Connect(), 0);
  // The phone understood the request for its call state and answered it.
  EXPECT_TRUE(line.WaitForEvent("state IDLE", 5s));
  transport.reset();

  EXPECT_EQ(phone.Terminate(), 0);
  EXPECT_EQ(platform::ResolveSerialDevice(store, "COM6", &device), platform::kErrorFileNotFound);
}

INSTANTIATE_TEST_SUITE_P(PinFileAndEnvironment, SerialModeTest,
                         testing::Values(PinSource{"File", true}, PinSource{"Environment", false}),
                         [](const testing::TestParamInfo<PinSource>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
