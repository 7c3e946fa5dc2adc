#include "platform/serial/serial_device_map.h"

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

  void AddDevice(const std::string& name) { std::ofstream(m_devices / name).put('\n'); }
  std::string Path(const std::string& name) const { return (m_devices / name).string(); }

  // The map as path -> COM name.
  std::map<std::string, std::string> Map() {
    std::vector<platform::RegistryValue> values;
    EXPECT_EQ(m_store.EnumValues(platform::kSerialDeviceMapKey, &values), platform::kErrorSuccess);
    std::map<std::string, std::string> map;
    for (const auto& value : values) map[value.name] = value.text;
    return map;
  }

  std::filesystem::path m_devices;
  RegistryStore m_store;
};

TEST_F(SerialDeviceMapTest, ScanNumbersDevicesByFamilyAndKeepsNumbersAcrossScans) {
  for (const char* name : {"ttyS1", "ttyS0", "ttyUSB0", "rfcomm0", "ttyX", "ttyUSBa", "console"}) AddDevice(name);
  ASSERT_EQ(platform::RegisterSerialDevice(m_store, "/dev/pts/9", "COM2"), platform::kErrorSuccess);
  ASSERT_EQ(platform::ScanSerialDevices(m_store, m_devices), platform::kErrorSuccess);
  EXPECT_EQ(Map(), (std::map<std::string, std::string>{{"/dev/pts/9", "COM2"},
                                                       {Path("rfcomm0"), "COM1"},
                                                       {Path("ttyUSB0"), "COM3"},
                                                       {Path("ttyS0"), "COM4"},
                                                       {Path("ttyS1"), "COM5"}}));

  std::filesystem::remove(m_devices / "ttyUSB0");
  AddDevice("ttyACM0");
  AddDevice("rfcomm1");
  ASSERT_EQ(platform::ScanSerialDevices(m_store, m_devices), platform::kErrorSuccess);
  EXPECT_EQ(Map(), (std::map<std::string, std::string>{{"/dev/pts/9", "COM2"},
                                                       {Path("rfcomm0"), "COM1"},
                                                       {Path("rfcomm1"), "COM3"},
                                                       {Path("ttyACM0"), "COM6"},
                                                       {Path("ttyS0"), "COM4"},
                                                       {Path("ttyS1"), "COM5"}}));
}

TEST_F(SerialDeviceMapTest, ResolvesComNamesWithOrWithoutTheDevicePrefix) {
  ASSERT_EQ(platform::RegisterSerialDevice(m_store, "/dev/rfcomm0", "COM7"), platform::kErrorSuccess);
  std::string path;
  struct Case {
    const char* name;
    uint32_t result;
    const char* path;
  };
  for (const Case& c : {Case{"COM7", platform::kErrorSuccess, "/dev/rfcomm0"},
                        Case{"\\\\.\\COM7", platform::kErrorSuccess, "/dev/rfcomm0"},
                        Case{"com7", platform::kErrorSuccess, "/dev/rfcomm0"},
                        Case{"/dev/ttyS3", platform::kErrorSuccess, "/dev/ttyS3"},
                        Case{"COM70", platform::kErrorFileNotFound, ""},
                        Case{"", platform::kErrorFileNotFound, ""}}) {
    path.clear();
    EXPECT_EQ(platform::ResolveSerialDevice(m_store, c.name, &path), c.result) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
}

TEST_F(SerialDeviceMapTest, ScanOfAMissingFolderFailsAndLeavesTheMap) {
  ASSERT_EQ(platform::RegisterSerialDevice(m_store, "/dev/rfcomm0", "COM7"), platform::kErrorSuccess);
  EXPECT_EQ(platform::ScanSerialDevices(m_store, m_devices / "missing"), platform::kErrorPathNotFound);
  EXPECT_EQ(Map().size(), 1u);
}

}  // namespace
