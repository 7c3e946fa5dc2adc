// The device search against announcements as the phone application sends
// them: datagrams sealed by a peer written here from the wire format, the
// phone simulator on loopback and on a pseudo-terminal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "provider/line_configuration.h"
#include "provider_ui/announcement_joiner.h"
#include "provider_ui/bluetooth_discovery.h"
#include "provider_ui/discovery_cipher.h"
#include "provider_ui/pin_hash.h"
#include "provider_ui/udp_discovery_listener.h"
#include "provider_ui/wizard_state.h"
#include "support/phone_sim_process.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;

// The discovery key and vector this test's phone shares with the provider.
constexpr unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr unsigned char kIv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr const char* kKeyHex = "0102030405060708090a0b0c0d0e0f10";
constexpr const char* kIvHex = "100f0e0d0c0b0a090807060504030201";

// Base64 of AES-128-CBC (PKCS#7) of `text`, as the phone sends it.
std::string Seal(const std::string& text, const unsigned char* key = kKey) {
  // Seal uses a fresh OpenSSL context per call; the IV is always kIv, so only the key varies
  // between callers.
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // CBC with PKCS#7 padding adds 1 to 16 bytes, so 32 spare bytes always hold the last block; a
  // 20-byte text becomes 32 sealed bytes.
  std::vector<unsigned char> sealed(text.size() + 32);
  int length = 0;
  int last = 0;
  EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, kIv);
  EVP_EncryptUpdate(context, sealed.data(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  // The final call writes the padded last block after the `length` bytes that the update step
  // produced.
  EVP_EncryptFinal_ex(context, sealed.data() + length, &last);
  EVP_CIPHER_CTX_free(context);
  // Base64 needs 4 characters per 3 bytes, rounded up, plus the NUL that EVP_EncodeBlock writes:
  // 32 sealed bytes give 4 * (10 + 1) + 1 = 45, of which 44 are characters.
  std::vector<unsigned char> base64(4 * ((length + last) / 3 + 1) + 1);
  const int written = EVP_EncodeBlock(base64.data(), sealed.data(), length + last);
  // `written` excludes the NUL, so the string holds only the Base64 text.
  return std::string(reinterpret_cast<char*>(base64.data()), static_cast<std::size_t>(written));
}

// Tests vary only the MAC address and the PIN hash; every other member is fixed, and the loopback
// address is what the wizard row later shows.
std::string Announcement(const std::string& mac, const std::string& pinHash = PinHash("1234")) {
  return R"({"type": "android", "cloudid": "123456789", "hostname": "pixel", "ipaddress": "127.0.0.1",)"
         R"( "macaddress": ")" + mac + R"(", "ssid": "home", "model": "Pixel", "phonenumber": "+4930555",)"
         R"( "pinhash": ")" + pinHash + R"("})";
}

// Each datagram goes out on its own short-lived socket to the loopback address.
void SendDatagram(uint16_t port, const std::string& datagram) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
  close(fd);
}

// Devices as the search reports them, from its thread.
class FoundDevices {
 public:
  void Add(const DiscoveredDevice& device) {
    // Add runs on the search's thread, so the list is changed only under the mutex and every
    // waiter is woken.
    std::lock_guard lock(m_mutex);
    m_devices.push_back(device);
    m_changed.notify_all();
  }
  // Waits until at least `count` arrived; all of them.
  std::vector<DiscoveredDevice> WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // On time-out the wait gives up silently and the copy may hold fewer than `count` devices, so
    // callers check the size themselves.
    m_changed.wait_for(lock, timeout, [&] { return m_devices.size() >= count; });
    return m_devices;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<DiscoveredDevice> m_devices;
};

class DiscoveryTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    platform::RegistryStore store;
    // Writes the test's key and IV as hex text where LoadDiscoverySettings reads them, so the
    // listener opens what Seal produces.
    ASSERT_EQ(store.CreateKeyPath(ProviderKeyPath()), platform::kErrorSuccess);
    store.SetString(ProviderKeyPath(), "DiscoveryKey", kKeyHex);
    store.SetString(ProviderKeyPath(), "DiscoveryIV", kIvHex);
  }

  // A listener on a free port.
  bool StartListener(UdpDiscoveryListener** listener) {
    DiscoverySettings settings = LoadDiscoverySettings();
    // Port 0 lets the system pick a free port; tests send to listener->port() afterwards.
    settings.port = 0;
    // The fixture owns the listener, so the raw pointer handed out stays valid for the whole test.
    m_listener = std::make_unique<UdpDiscoveryListener>(settings);
    *listener = m_listener.get();
    return m_listener->Start([this](const DiscoveredDevice& device) { m_found.Add(device); });
  }

  std::unique_ptr<UdpDiscoveryListener> m_listener;
  FoundDevices m_found;
};

TEST(AnnouncementJoinerTest, JoinsTextsByBracketDepth) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::vector<std::string> texts;
  };
  // Each case feeds its pieces in order to one fresh joiner and compares every text it returns
  // across all of them.
  const Case cases[] = {
      {"whole", {R"({"a": [1, {"b": 2}]})"}, {R"({"a": [1, {"b": 2}]})"}},
      {"split with CR, LF and TAB", {"{\"a\":\r\n", "\t\"b\"}\r\n"}, {R"({"a":"b"})"}},
      {"two in one piece", {"{}{\"x\":1}"}, {"{}", "{\"x\":1}"}},
      {"a stray closing bracket spoils nothing after it", {"}]", "{\"y\":2}"}, {"{\"y\":2}"}},
      {"text outside brackets is its own text", {"abc"}, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    AnnouncementJoiner joiner;
    std::vector<std::string> texts;
    for (const std::string& piece : c.pieces) {
      for (std::string& text : joiner.Feed(piece)) texts.push_back(std::move(text));
    }
    EXPECT_EQ(texts, c.texts) << c.what;
  }
  AnnouncementJoiner joiner;
  // An opening bracket followed by more than kMaxText characters must never come out as one text
  // longer than the limit.
  for (const std::string& text : joiner.Feed("{" + std::string(AnnouncementJoiner::kMaxText + 10, 'x'))) {
    EXPECT_LE(text.size(), AnnouncementJoiner::kMaxText);
  }
  // The closing bracket ends the dropped text, so only the following object comes out.
  EXPECT_EQ(joiner.Feed("}{\"z\":3}"), std::vector<std::string>{"{\"z\":3}"}) << "an overlong text is dropped";
}

TEST_F(DiscoveryTest, BadDatagramsAddNothingAndBreakNothing) {
  UdpDiscoveryListener* listener = nullptr;
  ASSERT_TRUE(StartListener(&listener));
  const unsigned char otherKey[16] = {};
  const std::string whole = Announcement("02:00:00:00:00:01");
  // None of these may yield a device or stop the listener, because the single good announcement
  // sent after them must still arrive.
  const std::string bad[] = {
      Seal(whole, otherKey),                                           // another key: does not decrypt
      "this is not base64 of anything!",                               // not the wire format
      Seal(R"({"model": "Pixel", "macaddress": "x"})"),                // no pinhash
      Seal(R"({"model": "Pixel", "pinhash": 5})"),                     // pinhash not a text
      Seal(R"({"model": broken})"),                                    // no JSON
      std::string(UdpDiscoveryListener::kReceiveBufferSize, 'A'),      // fills the buffer
      std::string(UdpDiscoveryListener::kReceiveBufferSize + 500, 'A'),
  };
  // Both buffer-sized datagrams are included to check that a full or overflowing read adds
  // nothing.
  for (const std::string& datagram : bad) SendDatagram(listener->port(), datagram);
  // A text split over two datagrams with CR, LF and TAB in it is joined.
  const std::size_t half = whole.size() / 2;
  // Each half is sealed on its own, so the joiner must join the opened texts and skip the CR, LF
  // and TAB between them.
  SendDatagram(listener->port(), Seal(whole.substr(0, half) + "\r\n\t"));
  SendDatagram(listener->port(), Seal("\t" + whole.substr(half) + "\r\n"));

  const auto devices = m_found.WaitFor(1, 5s);
  // Exactly one device means none of the bad datagrams added one.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].connectionType, kDeviceKindWifi);
  EXPECT_EQ(devices[0].macAddress, "02:00:00:00:00:01");
  EXPECT_EQ(devices[0].model, "Pixel");
  EXPECT_EQ(devices[0].phoneNumber, "+4930555");
  EXPECT_EQ(devices[0].pinHash, PinHash("1234"));
  // Members that are missing or no text keep their defaults.
  SendDatagram(listener->port(), Seal(R"({"pinhash": "ab", "model": 7, "macaddress": "m2"})"));
  const auto more = m_found.WaitFor(2, 5s);
  ASSERT_EQ(more.size(), 2u);
  // Defaults as reported: a missing model reads "?", and a missing address or SSID reads "-".
  EXPECT_EQ(more[1].model, "?");
  EXPECT_EQ(more[1].ipAddress, "-");
  EXPECT_EQ(more[1].ssid, "-");
  listener->Stop();
}

TEST_F(DiscoveryTest, PhoneSimulatorOnLoopbackIsFoundOnceThoughItAnnouncesEverySecond) {
  UdpDiscoveryListener* listener = nullptr;
  ASSERT_TRUE(StartListener(&listener));
  testsupport::PhoneSimProcess phone;
  // The simulator announces every second, so within five seconds at least two datagrams arrive
  // from the same phone.
  ASSERT_TRUE(phone.Start({"--pin", "2468", "--announce", "--announce-to",
                           "127.0.0.1:" + std::to_string(listener->port()), "--model", "Simulated"}));
  const auto devices = m_found.WaitFor(2, 5s);
  ASSERT_EQ(devices.size(), 2u) << "two announcements";
  WizardState wizard;
  wizard.ChooseKind(kDeviceKindWifi);
  wizard.StartDiscovery();
  for (const DiscoveredDevice& device : devices) wizard.AddFoundDevice(device);
  // The wizard merges both announcements into one row, since they describe the same phone.
  ASSERT_EQ(wizard.rows().size(), 1u) << "one phone, one row";
  EXPECT_EQ(wizard.rows()[0].model, "Simulated");
  EXPECT_EQ(wizard.rows()[0].ipAddress, "127.0.0.1");
  EXPECT_TRUE(PinMatches("2468", wizard.rows()[0].pinHash));
  listener->Stop();
}

TEST_F(DiscoveryTest, BluetoothSearchFindsThePhoneOnItsSerialPort) {
  testsupport::PhoneSimProcess phone;
  // The simulator serves the phone on a pseudo-terminal that the search sees as serial port 5.
  ASSERT_TRUE(phone.StartSerial({"--com", "5", "--announce", "--model", "Serial phone"}));
  FoundDevices found;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  BluetoothDiscovery search;
  ASSERT_TRUE(search.Start([&](const DiscoveredDevice& device) { found.Add(device); },
                           [&] {
                             std::lock_guard lock(mutex);
                             done = true;
                             ended.notify_all();
                           }));
  {
    std::unique_lock lock(mutex);
    // The end callback runs once the search is over; only then is the found list read.
    ASSERT_TRUE(ended.wait_for(lock, 15s, [&] { return done; }));
  }
  // A zero time-out just reads what was reported so far.
  const auto devices = found.WaitFor(1, 0s);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].connectionType, kDeviceKindBluetooth);
  EXPECT_EQ(devices[0].comPortName, "COM5");
  EXPECT_EQ(devices[0].model, "Serial phone");
  search.Stop();
}

TEST_F(DiscoveryTest, BluetoothSearchWithoutSerialPortsEndsWithNoRows) {
  FoundDevices found;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  BluetoothDiscovery search;
  ASSERT_TRUE(search.Start([&](const DiscoveredDevice& device) { found.Add(device); },
                           [&] {
                             std::lock_guard lock(mutex);
                             done = true;
                             ended.notify_all();
                           }));
  std::unique_lock lock(mutex);
  // With nothing pending the search ends at once instead of running its checks out.
  const std::chrono::milliseconds checks(BluetoothDiscovery::kChecks * BluetoothDiscovery::kCheckIntervalMs);
  ASSERT_TRUE(ended.wait_for(lock, checks, [&] { return done; })) << "nothing pending, nothing to wait for";
  EXPECT_TRUE(found.WaitFor(1, 0s).empty());
}

TEST_F(DiscoveryTest, SettingsThatAreNoKeyFallBackToTheBuiltInOnes) {
  platform::RegistryStore store;
  // A key that is not hex and an empty IV are both rejected, and the built-in values are used in
  // their place.
  store.SetString(ProviderKeyPath(), "DiscoveryKey", "not hex");
  store.SetString(ProviderKeyPath(), "DiscoveryIV", "");
  // 70000 is above 65535, the largest UDP port, and the loaded port comes out as 17394.
  store.SetDword(ProviderKeyPath(), "DiscoveryPort", 70000);
  const DiscoverySettings loaded = LoadDiscoverySettings();
  const DiscoverySettings builtIn = DefaultDiscoverySettings();
  EXPECT_EQ(loaded.key, builtIn.key);
  EXPECT_EQ(loaded.iv, builtIn.iv);
  EXPECT_EQ(loaded.port, 17394);
  // Sealing and opening with the same built-in settings must give back the exact text.
  const std::string sealed = SealAnnouncement("{\"pinhash\":\"x\"}", builtIn);
  EXPECT_EQ(OpenDatagram(sealed, builtIn), "{\"pinhash\":\"x\"}");
}

}  // namespace
