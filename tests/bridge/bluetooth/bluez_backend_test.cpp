// The BlueZ backend against python3-dbusmock's BlueZ template on a private bus.
#include <memory>
#include <string>
#include <sys/socket.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <gtest/gtest.h>

#include "audio_gateway_sim.h"
#include "bridge/bluetooth/bluetooth_errors.h"
#include "bridge/bluetooth/bluez/bluez_backend.h"
#include "event_recorder.h"
#include "private_bluez.h"
#include "qt_application.h"
#include "sco_socket_stand_in.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPhone = "AA:BB:CC:DD:EE:01";

class BluezBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ASSERT_TRUE(m_bluez.Start());
    m_bus = std::make_unique<QDBusConnection>(m_bluez.Connect("backend"));
    m_backend = std::make_unique<BluezBackend>(*m_bus, &m_audioSockets);
    m_backend->SetEvents(&m_events);
    ASSERT_EQ(m_backend->Load(), 0);
  }
  // The backend goes first, while its bus connection and the private BlueZ still exist.
  void TearDown() override { m_backend.reset(); }

  PrivateBluez m_bluez;
  std::unique_ptr<QDBusConnection> m_bus;
  EventRecorder m_events;
  ScoSocketStandIn m_audioSockets;
  std::unique_ptr<BluezBackend> m_backend;
};

TEST_F(BluezBackendTest, AdaptersAreListedAsBlueZRadiosAndNoneIsAnEmptyList) {
  std::vector<BluetoothRadio> radios;
  // With no adapters yet, the call succeeds and the list is empty.
  ASSERT_EQ(m_backend->EnumRadios(&radios), 0);
  EXPECT_TRUE(radios.empty());
  m_bluez.AddAdapter("hci0", "Schreibtisch");
  m_bluez.AddAdapter("hci1", "Dongle");
  ASSERT_EQ(m_backend->EnumRadios(&radios), 0);
  ASSERT_EQ(radios.size(), 2u);
  EXPECT_EQ(RadioStackName(radios[0].Api), "BlueZ");
  EXPECT_EQ(radios[0].Name, "Schreibtisch");
  // Addresses come from the private BlueZ in the order adapters were added.
  EXPECT_EQ(radios[0].Address, "00:01:02:03:04:05");
  EXPECT_EQ(radios[1].Address, "01:02:03:04:05:06");
}

TEST_F(BluezBackendTest, AHandsFreeProfileAnotherProgramRegisteredIsReportedWithWhatToDo) {
  // Only one registration per profile is kept, so the first Load takes the hands-free profile and
  // the second must fail.
  m_bluez.KeepOneHandlerPerProfile();
  // The desktop's own Bluetooth audio came first and holds the profile.
  QDBusConnection desktopBus = m_bluez.Connect("desktop-audio");
  BluezBackend desktopAudio(desktopBus);
  ASSERT_EQ(desktopAudio.Load(), 0);

  QDBusConnection bus = m_bluez.Connect("second-bridge");
  BluezBackend bridge(bus);
  EXPECT_EQ(bridge.Load(), bluetooth::kErrorProfileTaken);
  const QString message = bluetooth::ErrorMessage(bluetooth::kErrorProfileTaken);
  EXPECT_TRUE(message.contains(QStringLiteral("PipeWire")) && message.contains(QStringLiteral("abschalten")));
  // After the failed Load the bridge reports not loaded instead of working half-registered.
  EXPECT_EQ(bridge.Connect(), bluetooth::kErrorNotLoaded) << "nothing half-registered stays behind";
}

TEST_F(BluezBackendTest, SearchReportsTheDevicesThatAppearedWhileItRan) {
  m_bluez.AddAdapter("hci0", "Schreibtisch");
  m_bluez.AddAdapter("hci1", "Dongle");
  m_bluez.AddDevice("hci0", "AA:BB:CC:DD:EE:09", "Paired long ago");  // known, not seen now
  std::vector<BluetoothRadio> radios;
  ASSERT_EQ(m_backend->EnumRadios(&radios), 0);
  ASSERT_EQ(m_backend->Discovery(radios[0], 1), 0);
  // A second search on the same radio while one runs is refused as busy.
  EXPECT_EQ(m_backend->Discovery(radios[0], 1), bluetooth::kErrorBusy);
  ASSERT_TRUE(m_events.WaitFor("discovery started")) << testing::PrintToString(m_events.lines());
  m_bluez.AddDevice("hci0", kPhone, "Pocket");
  m_bluez.AddDevice("hci0", "AA:BB:CC:DD:EE:02", "Desk phone");
  m_bluez.AddDevice("hci1", "AA:BB:CC:DD:EE:03", "On the other adapter");
  // The result lists only devices added on hci0 during the search: neither the one known before
  // nor the one on hci1.
  ASSERT_TRUE(m_events.WaitFor("discovery complete 0 AA:BB:CC:DD:EE:01=Pocket AA:BB:CC:DD:EE:02=Desk phone", 5s))
      << testing::PrintToString(m_events.lines());
  EXPECT_EQ(m_bluez.Calls("/org/bluez/hci0", "StopDiscovery"), 1);

  m_events.Clear();
  // A second search that finds nothing still completes with status 0.
  ASSERT_EQ(m_backend->Discovery(radios[0], 1), 0);
  EXPECT_TRUE(m_events.WaitFor("discovery complete 0", 5s)) << "a search that finds nothing";
}

TEST_F(BluezBackendTest, ConnectingAsksForTheGatewayAndTakesOnlyThePhonesSocket) {
  m_bluez.AddAdapter("hci0", "Schreibtisch");
  std::vector<BluetoothRadio> radios;
  ASSERT_EQ(m_backend->EnumRadios(&radios), 0);
  ASSERT_EQ(m_backend->SetRadio(radios.at(0)), 0);
  const std::string phonePath = m_bluez.AddDevice("hci0", kPhone, "Pocket");
  const std::string otherPath = m_bluez.AddDevice("hci0", "AA:BB:CC:DD:EE:02", "Stranger");
  ASSERT_EQ(m_bluez.Calls("/org/bluez", "RegisterProfile"), 1) << "Load registers the hands-free unit";

  ASSERT_EQ(m_backend->SetAddress(QStringLiteral("AA:BB:CC:DD:EE:77")), 0);
  // An address the private BlueZ does not know cannot be reached.
  EXPECT_EQ(m_backend->Connect(), bluetooth::kErrorNotReachable) << "a phone BlueZ does not know";
  ASSERT_EQ(m_backend->SetAddress(QString::fromLatin1(kPhone)), 0);
  ASSERT_EQ(m_backend->SetService(QString::fromLatin1(kHandsFreeUuid)), 0);
  // Only the hands-free service is accepted; another service UUID is refused as an invalid
  // argument.
  EXPECT_EQ(m_backend->SetService(QStringLiteral("00001101-0000-1000-8000-00805F9B34FB")),
            bluetooth::kErrorInvalidArgument);
  ASSERT_EQ(m_backend->Connect(), 0);
  // Connect returns at once in the connecting state; the link exists only once BlueZ hands over
  // the socket.
  EXPECT_EQ(m_backend->GetState(), ClientState::kConnecting);
  ASSERT_TRUE(PumpUntil([&] { return m_bluez.Calls(phonePath, "ConnectProfile") == 1; }, 5s));

  // BlueZ hands over the RFCOMM socket of the stranger first, then the phone's.
  int stranger[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stranger), 0);
  // A socket for a device other than the chosen phone is rejected.
  EXPECT_EQ(m_bluez.HandOver(m_bus->baseService(), otherPath, stranger[0]), "org.bluez.Error.Rejected");
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  AudioGatewaySim phone(fds[1]);
  EXPECT_EQ(m_bluez.HandOver(m_bus->baseService(), phonePath, fds[0]), "");
  ASSERT_TRUE(m_events.WaitFor("connect 0"));
  EXPECT_EQ(m_backend->GetState(), ClientState::kConnected);
  ASSERT_EQ(m_backend->CallNumber(QStringLiteral("5550100")), 0);
  EXPECT_TRUE(phone.WaitForCommand("ATD5550100;", 5s));
  // The phone's answer to the dial is an event of its own; it must not fall
  // among those counted below.
  ASSERT_TRUE(m_events.WaitFor("outgoing"));
  ASSERT_EQ(m_backend->ConnectAudio(), 0);
  ASSERT_TRUE(m_events.WaitFor("audio connect"));
  // lastConnect reads "adapter>phone", so the audio runs from the chosen hci0 address to the
  // phone.
  EXPECT_EQ(m_audioSockets.lastConnect(), QStringLiteral("00:01:02:03:04:05>") + kPhone)
      << "the audio runs from the chosen adapter to the phone";
  EXPECT_TRUE(m_backend->GetAudioConnected());

  m_events.Clear();
  ASSERT_EQ(m_backend->Disconnect(), 0);
  EXPECT_TRUE(m_events.WaitFor("disconnect 0"));
  // Disconnect closes the audio link before the connection, and these two events are all that is
  // recorded.
  EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"audio disconnect", "disconnect 0"}));
  EXPECT_FALSE(m_backend->GetAudioConnected());
  EXPECT_TRUE(PumpUntil([&] { return m_bluez.Calls(phonePath, "DisconnectProfile") == 1; }, 5s));
  // Once disconnected, dialling is refused as not connected.
  EXPECT_EQ(m_backend->CallNumber(QStringLiteral("5550100")), bluetooth::kErrorNotConnected);
}

}  // namespace
