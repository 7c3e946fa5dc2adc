/*
 * Tests the serial device map, which is registry values under kSerialDeviceMapKey that pair a
 * device path with a COM name. Each test gets a fresh dev folder in which plain files or symlinks
 * stand for devices. ScanSerialDevices enters what it finds there, while RegisterSerialDevice and
 * AssignSerialPort add paths directly. ResolveSerialDevice turns a name back into a path, and
 * ListSerialPorts reports the remembered numbers. Map reads the key back so that each check
 * compares the whole map at once.
 */
#include "platform/serial/serial_device_map.h"

#include <pty.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win_errors.h"
#include "support/temp_root.h"

namespace {

using platform::RegistryStore;

class SerialDeviceMapTest : public testsupport::SystemRootTest {
 protected:
  SerialDeviceMapTest() : m_devices(m_root.path() / "dev") { std::filesystem::create_directories(m_devices); }

  // Writes a one-byte regular file, and the first test shows that such plain files are entered
  // when their names fit.
  void AddDevice(const std::string& name) { std::ofstream(m_devices / name).put('\n'); }
  std::string Path(const std::string& name) const { return (m_devices / name).string(); }

  // The map as path -> COM name.
  std::map<std::string, std::string> Map() {
    std::vector<platform::RegistryValue> values;
    EXPECT_EQ(m_store.EnumValues(platform::kSerialDeviceMapKey, &values), platform::kErrorSuccess);
    std::map<std::string, std::string> map;
    // Each value's name is the device path and its text is the COM name.
    for (const auto& value : values) map[value.name] = value.text;
    return map;
  }

  std::filesystem::path m_devices;
  RegistryStore m_store;
};

TEST_F(SerialDeviceMapTest, ScanNumbersDevicesByFamilyAndKeepsNumbersAcrossScans) {
  // ttyX, ttyUSBa and console have no digits after a family name, so they stay out of the map.
  // With COM2 held by /dev/pts/9, numbering runs rfcomm, then ttyUSB, then ttyS, lowest number
  // first within a family. So rfcomm0 gets COM1, ttyUSB0 skips the taken COM2 for COM3, ttyS0 gets
  // COM4 and ttyS1 gets COM5, even though ttyS1 was made first.
  for (const char* name : {"ttyS1", "ttyS0", "ttyUSB0", "rfcomm0", "ttyX", "ttyUSBa", "console"})
    AddDevice(name);
  ASSERT_EQ(platform::RegisterSerialDevice(m_store, "/dev/pts/9", "COM2"), platform::kErrorSuccess);
  ASSERT_EQ(platform::ScanSerialDevices(m_store, m_devices), platform::kErrorSuccess);
  EXPECT_EQ(Map(), (std::map<std::string, std::string>{{"/dev/pts/9", "COM2"},
                                                       {Path("rfcomm0"), "COM1"},
                                                       {Path("ttyUSB0"), "COM3"},
                                                       {Path("ttyS0"), "COM4"},
                                                       {Path("ttyS1"), "COM5"}}));

  // ttyUSB0's number stays its own while it is away: new devices go past it.
  std::filesystem::remove(m_devices / "ttyUSB0");
  AddDevice("ttyACM0");
  AddDevice("rfcomm1");
  // ttyUSB0 drops out of the map but COM3 stays reserved. So rfcomm1 takes COM6 and ttyACM0 takes
  // COM7, with rfcomm again ahead of the other family.
  ASSERT_EQ(platform::ScanSerialDevices(m_store, m_devices), platform::kErrorSuccess);
  EXPECT_EQ(Map(), (std::map<std::string, std::string>{{"/dev/pts/9", "COM2"},
                                                       {Path("rfcomm0"), "COM1"},
                                                       {Path("rfcomm1"), "COM6"},
                                                       {Path("ttyACM0"), "COM7"},
                                                       {Path("ttyS0"), "COM4"},
                                                       {Path("ttyS1"), "COM5"}}));
}

// The devices are pseudo-terminals entered under rfcomm names, as a bound
// Bluetooth channel appears and disappears.
TEST_F(SerialDeviceMapTest, VanishedDeviceLeavesTheMapAndGetsItsNumberBackWhenItReturns) {
  // The slave ends stay open for the whole test so that each symlink points at a live
  // pseudo-terminal.
  int master[3], slave[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(openpty(&master[i], &slave[i], nullptr, nullptr, nullptr), 0);
  auto bind = [&](const std::string& name, int i) {
    std::filesystem::create_symlink(ttyname(slave[i]), m_devices / name);
  };
  bind("rfcomm4", 0);
  bind("rfcomm7", 1);
  ASSERT_EQ(platform::ScanSerialDevices(m_store, m_devices), platform::kErrorSuccess);
  const auto first = Map();
  ASSERT_EQ(first,
            (std::map<std::string, std::string>{{Path("rfcomm4"), "COM1"}, {Path("rfcomm7"), "COM2"}}));

  std::filesystem::remove(m_devices / "rfcomm4");
  // Removing only the link is enough: the scan drops rfcomm4 even though its pseudo-terminal is
  // still open.
  ASSERT_EQ(platform::ScanSerialDevices(m_store, m_devices), platform::kErrorSuccess);
  EXPECT_EQ(Map(), (std::map<std::string, std::string>{{Path("rfcomm7"), "COM2"}}));

  // A newcomer while rfcomm4 is away does not take COM1, and what a fresh
  // map (a restart that lost it) gets is the same.
  bind("rfcomm9", 2);
  ASSERT_EQ(platform::ScanSerialDevices(m_store, m_devices), platform::kErrorSuccess);
  bind("rfcomm4", 0);
  // Deleting the whole key makes the next scan rebuild every entry with rfcomm4 back. The expected
  // COM1, COM2 and COM3 match both name order and order of first arrival.
  ASSERT_EQ(m_store.DeleteKeyTree(platform::kSerialDeviceMapKey), platform::kErrorSuccess);
  ASSERT_EQ(platform::ScanSerialDevices(m_store, m_devices), platform::kErrorSuccess);
  EXPECT_EQ(Map(), (std::map<std::string, std::string>{
                       {Path("rfcomm4"), "COM1"}, {Path("rfcomm7"), "COM2"}, {Path("rfcomm9"), "COM3"}}));
  for (int i = 0; i < 3; ++i) {
    close(master[i]);
    close(slave[i]);
  }
}

TEST_F(SerialDeviceMapTest, DeviceSetUpByPathGetsAStableNumberAndListsWithItsPresence) {
  AddDevice("rfcomm0");
  ASSERT_EQ(platform::ScanSerialDevices(m_store, m_devices), platform::kErrorSuccess);
  uint32_t number = 0;
  // rfcomm0 is already mapped by the scan, so asking for it returns its COM1 rather than a new
  // number.
  ASSERT_EQ(platform::AssignSerialPort(m_store, Path("rfcomm0"), &number), platform::kErrorSuccess);
  EXPECT_EQ(number, 1u);
  // A path that is absent from the folder still gets the next free number, and asking again
  // returns the same 2.
  ASSERT_EQ(platform::AssignSerialPort(m_store, "/dev/serial/by-id/phone", &number), platform::kErrorSuccess);
  EXPECT_EQ(number, 2u);
  ASSERT_EQ(platform::AssignSerialPort(m_store, "/dev/serial/by-id/phone", &number), platform::kErrorSuccess);
  EXPECT_EQ(number, 2u);
  // Gone from the map but remembered: listed as not there, number kept.
  std::filesystem::remove(m_devices / "rfcomm0");
  ASSERT_EQ(platform::ScanSerialDevices(m_store, m_devices), platform::kErrorSuccess);
  // rfcomm0 left the map at the rescan but keeps number 1, so ttyUSB0 gets 3.
  ASSERT_EQ(platform::AssignSerialPort(m_store, Path("ttyUSB0"), &number), platform::kErrorSuccess);
  EXPECT_EQ(number, 3u);

  std::vector<platform::SerialPortEntry> ports;
  ASSERT_EQ(platform::ListSerialPorts(m_store, &ports), platform::kErrorSuccess);
  // Entries come in number order. The remembered rfcomm0 is neither mapped nor present, while the
  // by-id path, never on disk, is mapped through its assignment.
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].number, 1u);
  EXPECT_EQ(ports[0].devicePath, Path("rfcomm0"));
  EXPECT_FALSE(ports[0].mapped);
  EXPECT_FALSE(ports[0].present);
  EXPECT_EQ(ports[1].devicePath, "/dev/serial/by-id/phone");
  EXPECT_TRUE(ports[1].mapped);
  EXPECT_EQ(ports[2].number, 3u);
}

TEST_F(SerialDeviceMapTest, RegisteringAComNameTakesItFromTheDeviceThatHadIt) {
  ASSERT_EQ(platform::RegisterSerialDevice(m_store, "/dev/pts/3", "COM7"), platform::kErrorSuccess);
  // Registering COM7 for a second path removes the first path's entry rather than leaving two
  // paths on one name.
  ASSERT_EQ(platform::RegisterSerialDevice(m_store, "/dev/pts/4", "COM7"), platform::kErrorSuccess);
  EXPECT_EQ(Map(), (std::map<std::string, std::string>{{"/dev/pts/4", "COM7"}}));
  ASSERT_EQ(platform::UnregisterSerialDevice(m_store, "/dev/pts/4"), platform::kErrorSuccess);
  // Unregistering a path that is no longer mapped still succeeds.
  ASSERT_EQ(platform::UnregisterSerialDevice(m_store, "/dev/pts/4"), platform::kErrorSuccess);
  std::string path;
  EXPECT_EQ(platform::ResolveSerialDevice(m_store, "COM7", &path), platform::kErrorFileNotFound);
}

TEST_F(SerialDeviceMapTest, ResolvesComNamesWithOrWithoutTheDevicePrefix) {
  ASSERT_EQ(platform::RegisterSerialDevice(m_store, "/dev/rfcomm0", "COM7"), platform::kErrorSuccess);
  std::string path;
  struct Case {
    const char* name;
    uint32_t result;
    const char* path;
  };
  for (const Case& c :
       {Case{"COM7", platform::kErrorSuccess, "/dev/rfcomm0"},
        Case{"\\\\.\\COM7", platform::kErrorSuccess, "/dev/rfcomm0"},
        Case{"com7", platform::kErrorSuccess, "/dev/rfcomm0"},
        Case{"/dev/ttyS3", platform::kErrorSuccess, "/dev/ttyS3"},
        Case{"COM70", platform::kErrorFileNotFound, ""}, Case{"", platform::kErrorFileNotFound, ""}}) {
    // Clearing first shows that a failed lookup leaves the path empty.
    path.clear();
    EXPECT_EQ(platform::ResolveSerialDevice(m_store, c.name, &path), c.result) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
}

TEST_F(SerialDeviceMapTest, ScanOfAMissingFolderFailsAndLeavesTheMap) {
  ASSERT_EQ(platform::RegisterSerialDevice(m_store, "/dev/rfcomm0", "COM7"), platform::kErrorSuccess);
  // The failed scan leaves the registered COM7 entry in place.
  EXPECT_EQ(platform::ScanSerialDevices(m_store, m_devices / "missing"), platform::kErrorPathNotFound);
  EXPECT_EQ(Map().size(), 1u);
}

}  // namespace
