// The synchronous audio link of a hands-free connection, with stand-in
// audio sockets (this kernel has no Bluetooth) and the phone's AT side
// played over a socket pair; and the kernel's sockets where they fail.
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "audio_gateway_sim.h"
#include "bridge/bluetooth/bluetooth_errors.h"
#include "bridge/bluetooth/hands_free_connection.h"
#include "bridge/bluetooth/sco/bluetooth_address.h"
#include "bridge/bluetooth/sco/kernel_sco_socket_factory.h"
#include "event_recorder.h"
#include "qt_application.h"
#include "sco_socket_stand_in.h"
#include "support/open_descriptors.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kAdapter = "00:11:22:33:44:55";
constexpr const char* kPhone = "AA:BB:CC:DD:EE:01";

// A hands-free connection to a played phone, with the audio sockets given.
struct ConnectedUnit {
  // A null factory gives a connection without audio sockets (see the test below).
  explicit ConnectedUnit(IScoSocketFactory* sockets) : connection(sockets) {
    EnsureQtApplication();
    connection.SetEvents(&events);
    // The reply timeout only bounds waits for AT replies during the tests.
    connection.SetReplyTimeout(500ms);
    // The adapter is the local end to listen on and connect from, the phone the only peer whose
    // audio link is taken.
    connection.SetAudioEnds(QString::fromLatin1(kAdapter), QString::fromLatin1(kPhone));
  }

  // Brings the hands-free connection up and waits out the set-up that
  // follows it (its last answer names the operator), so no event of it
  // lands among those a test looks at; false when it did not stand.
  bool Connect() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
    // Built with the simulator's default features; the unit gets fds[0].
    phone = std::make_unique<AudioGatewaySim>(fds[1]);
    connection.Begin(fds[0]);
    // The operator is only awaited if "connect 0" came, so a failed set-up returns false without
    // waiting twice.
    const bool up = events.WaitFor("connect 0") && events.WaitFor("operator Zentanet");
    events.Clear();
    return up;
  }

  EventRecorder events;
  std::unique_ptr<AudioGatewaySim> phone;
  // Declared last, the connection is destroyed first, while the recorder and simulator it uses
  // still exist.
  HandsFreeConnection connection;
};

class ScoAudioLinkTest : public ::testing::Test {
 protected:
  // Each test starts with the AT side up and the recorder cleared.
  void SetUp() override { ASSERT_TRUE(m_unit.Connect()); }

  // The unit connects the audio; the phone's end of it.
  int UnitConnectsAudio() {
    EXPECT_EQ(m_unit.connection.ConnectAudio(), bluetooth::kSuccess);
    EXPECT_TRUE(m_unit.events.WaitFor("audio connect"));
    return m_sockets.TakePhoneEnd();
  }

  // Declared before m_unit so the factory exists before the connection uses it and outlives it.
  ScoSocketStandIn m_sockets;
  ConnectedUnit m_unit{&m_sockets};
};

TEST_F(ScoAudioLinkTest, UnitConnectsToThePhoneFromTheAdapterAndTheLinkStandsUntilThePhoneEndsIt) {
  // Listening on the adapter begins once the AT connection stands.
  EXPECT_EQ(m_sockets.lastListen(), kAdapter) << "the phone's links are taken once the connection stands";
  const int phoneEnd = UnitConnectsAudio();
  ASSERT_GE(phoneEnd, 0);
  EXPECT_EQ(m_sockets.lastConnect(), QStringLiteral("%1>%2").arg(kAdapter, kPhone));
  EXPECT_TRUE(m_unit.connection.AudioConnected());
  // Connecting while linked returns success and keeps the same link.
  EXPECT_EQ(m_unit.connection.ConnectAudio(), bluetooth::kSuccess) << "a second connect keeps the link";

  // The phone's sound is taken and dropped: a phone that talks for long
  // never finds the link full.
  const std::string packet(60, '\x55');
  // Counts only sends that went through; if the unit stopped reading, non-blocking sends would
  // fail and the count would stall until the 10 s limit, 5000 × 60 bytes being 300,000 bytes in
  // all.
  int sent = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (::send(phoneEnd, packet.data(), packet.size(), MSG_DONTWAIT) > 0) ++sent;
        return sent == 5000;
      },
      10s))
      << "the link stopped reading after " << sent << " packets";
  EXPECT_TRUE(m_unit.connection.AudioConnected());

  ::close(phoneEnd);
  // Closing the phone's end is how the phone ends the link.
  ASSERT_TRUE(m_unit.events.WaitFor("audio disconnect"));
  EXPECT_FALSE(m_unit.connection.AudioConnected());
  EXPECT_EQ(m_unit.events.lines(), (std::vector<std::string>{"audio connect", "audio disconnect"}));
}

TEST_F(ScoAudioLinkTest, AudioEndsWithDisconnectAudioHangUpTheConnectionsEndAndItsLoss) {
  struct Case {
    const char* name;
    std::function<void(ConnectedUnit&)> end;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"disconnect audio", [](ConnectedUnit& u) { EXPECT_EQ(u.connection.DisconnectAudio(), 0); },
       {"audio disconnect"}},
      {"hang up", [](ConnectedUnit& u) { EXPECT_EQ(u.connection.CancelCall(), 0); }, {"audio disconnect"}},
      {"bluetooth disconnect", [](ConnectedUnit& u) { u.connection.End(bluetooth::kSuccess); },
       {"audio disconnect", "disconnect 0"}},
      {"phone lost", [](ConnectedUnit& u) { u.phone->Close(); }, {"audio disconnect", "disconnect 44"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own factory and unit, so one case's ending cannot affect the next.
    ScoSocketStandIn sockets;
    ConnectedUnit unit(&sockets);
    ASSERT_TRUE(unit.Connect());
    ASSERT_EQ(unit.connection.ConnectAudio(), 0);
    ASSERT_TRUE(unit.events.WaitFor("audio connect"));
    const int phoneEnd = sockets.TakePhoneEnd();
    unit.events.Clear();
    c.end(unit);
    // The last expected event is awaited, then the whole list must match exactly.
    EXPECT_TRUE(unit.events.WaitFor(c.events.back()));
    EXPECT_EQ(unit.events.lines(), c.events);
    EXPECT_FALSE(unit.connection.AudioConnected());
    // Every way of ending closes the unit's end, which the phone's end then sees.
    EXPECT_TRUE(PeerClosed(phoneEnd)) << "the phone sees the link closed";
    ::close(phoneEnd);
  }
}

// A failing socket creation is returned at once with no event; a failing connect is accepted (0)
// and reported later as "failed Audio 48".
TEST_F(ScoAudioLinkTest, ConnectsThatDoNotComeAboutAreReportedWithTheirCode) {
  struct Case {
    const char* name;
    int createError;
    int connectError;
    int result;                 // what ConnectAudio returns
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"phone refuses", 0, ECONNREFUSED, 0, {"failed Audio 48"}},
      {"phone out of reach", 0, ETIMEDOUT, 0, {"failed Audio 48"}},
      {"no Bluetooth sockets", EAFNOSUPPORT, 0, bluetooth::kErrorAudioNotSupported, {}},
      {"no socket left", EMFILE, 0, bluetooth::kErrorAudioUnavailable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_unit.events.Clear();
    m_sockets.SetCreateError(c.createError);
    m_sockets.SetConnectError(c.connectError);
    EXPECT_EQ(m_unit.connection.ConnectAudio(), c.result);
    if (!c.events.empty()) {
      EXPECT_TRUE(m_unit.events.WaitFor(c.events.back()));
    }
    // Runs the event loop for 50 ms so a stray event would show up in the comparison.
    PumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(m_unit.events.lines(), c.events);
    EXPECT_FALSE(m_unit.connection.AudioConnected());
  }
  // With both errors cleared, a normal connect must work again.
  m_sockets.SetCreateError(0);
  m_sockets.SetConnectError(0);
  EXPECT_GE(UnitConnectsAudio(), 0) << "a failed connect leaves the link ready for the next";
}

TEST_F(ScoAudioLinkTest, WithoutAConnectionOrAudioSocketsThereIsNoAudio) {
  // Never Connect()ed, so both audio calls are refused as not connected.
  ConnectedUnit unconnected(&m_sockets);
  EXPECT_EQ(unconnected.connection.ConnectAudio(), bluetooth::kErrorNotConnected);
  EXPECT_EQ(unconnected.connection.DisconnectAudio(), bluetooth::kErrorNotConnected);
  // Without a socket factory the AT side still connects, but audio is unavailable.
  ConnectedUnit noAudio(nullptr);
  ASSERT_TRUE(noAudio.Connect());
  EXPECT_EQ(noAudio.connection.ConnectAudio(), bluetooth::kErrorAudioUnavailable);
  EXPECT_FALSE(noAudio.connection.AudioConnected());
}

TEST_F(ScoAudioLinkTest, TakesTheLinkThePhoneOpensAndRefusesOthers) {
  struct Case {
    const char* name;
    QString peer;
    bool taken;
  };
  // Addresses compare without regard to case; one link at a time.
  const std::vector<Case> cases = {
      {"stranger", QStringLiteral("AA:BB:CC:DD:EE:02"), false},
      {"the phone", QStringLiteral("aa:bb:cc:dd:ee:01"), true},
      {"the phone again while linked", QString::fromLatin1(kPhone), false},
  };
  std::vector<int> ends;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_unit.events.Clear();
    const int phoneEnd = m_sockets.PhoneOpens(c.peer);
    ASSERT_GE(phoneEnd, 0);
    ends.push_back(phoneEnd);
    if (c.taken) {
      EXPECT_TRUE(m_unit.events.WaitFor("audio connect"));
    } else {
      // A refused link is closed by the unit, which the peer's end then sees, and no event is
      // recorded.
      EXPECT_TRUE(PumpUntil([&] { return PeerClosed(phoneEnd); }, 5s)) << "refused links are closed";
      EXPECT_TRUE(m_unit.events.lines().empty());
    }
  }
  // Refusing the third link kept the second one up.
  EXPECT_TRUE(m_unit.connection.AudioConnected());
  for (int fd : ends) ::close(fd);
}

TEST_F(ScoAudioLinkTest, ManyLinksAndReconnectsLeaveNothingBehind) {
  // The first round opens whatever stays for good (Qt's wake-up descriptors).
  const auto round = [&](int i) {
    // Odd rounds connect from the unit, even rounds from the phone.
    const int phoneEnd = i % 2 ? UnitConnectsAudio() : m_sockets.PhoneOpens(QString::fromLatin1(kPhone));
    ASSERT_GE(phoneEnd, 0);
    ASSERT_TRUE(m_unit.events.WaitFor("audio connect"));
    m_unit.events.Clear();
    // Every tenth round ends the AT connection instead, which takes the audio link down with
    // "disconnect 44", and then reconnects.
    if (i % 10 == 9) {  // the phone's connection goes and comes back
      m_unit.phone->Close();
      ASSERT_TRUE(m_unit.events.WaitFor("disconnect 44"));
      ASSERT_TRUE(m_unit.Connect());
    } else {
      ::close(phoneEnd);
      ASSERT_TRUE(m_unit.events.WaitFor("audio disconnect"));
    }
    // The phone's end is closed only after the reconnect in that round.
    if (i % 10 == 9) ::close(phoneEnd);
    m_unit.events.Clear();
  };
  // Round 0 is left outside the count so descriptors that stay for good are already open.
  round(0);
  ASSERT_FALSE(HasFailure());
  PumpUntil([] { return false; }, 50ms);
  const std::size_t before = testsupport::OpenDescriptors();
  // Stops at the first failure so a broken round is not repeated 200 times.
  for (int i = 1; i <= 200 && !HasFailure(); ++i) round(i);
  PumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(testsupport::OpenDescriptors(), before);
}

TEST(KernelScoSocketFactoryTest, ThisKernelWithoutBluetoothGivesAClearErrorAndTheCallsStillWork) {
  // A probe socket: if it opens, the kernel has Bluetooth and this test does not apply.
  const int probe = ::socket(AF_BLUETOOTH, SOCK_SEQPACKET, sco::kProtocolSco);
  if (probe >= 0) {
    ::close(probe);
    GTEST_SKIP() << "this kernel has Bluetooth";
  }
  KernelScoSocketFactory sockets;
  // Factory calls return negative errno values.
  EXPECT_EQ(sockets.Connect(QString::fromLatin1(kAdapter), QString::fromLatin1(kPhone)), -EAFNOSUPPORT);
  EXPECT_EQ(sockets.Listen(QString()), -EAFNOSUPPORT);
  // EINVAL rather than EAFNOSUPPORT shows the address is checked before any socket is made.
  EXPECT_EQ(sockets.Connect(QString(), QStringLiteral("AA:BB")), -EINVAL) << "a bad address is not sent";

  ConnectedUnit unit(&sockets);
  ASSERT_TRUE(unit.Connect()) << "a system without audio links still carries calls";
  // Audio reports the kernel's lack of support, while the AT side keeps working.
  EXPECT_EQ(unit.connection.ConnectAudio(), bluetooth::kErrorAudioNotSupported);
  EXPECT_TRUE(bluetooth::ErrorMessage(bluetooth::kErrorAudioNotSupported).contains(QStringLiteral("SCO")));
  EXPECT_EQ(unit.connection.DisconnectAudio(), 0);
  EXPECT_EQ(unit.connection.CallNumber(QStringLiteral("5550100")), 0);
  EXPECT_TRUE(unit.phone->WaitForCommand("ATD5550100;", 5s));
}

TEST(BluetoothAddressTest, TextAndKernelByteOrder) {
  const auto address = sco::ParseDeviceAddress(QStringLiteral("aa:BB:cc:01:02:0f"));
  ASSERT_TRUE(address);
  const std::vector<uint8_t> bytes(address->Bytes, address->Bytes + 6);
  // The kernel form stores the address bytes in reverse: text "aa:BB:cc:01:02:0f" gives 0x0F first
  // and 0xAA last.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x0F, 0x02, 0x01, 0xCC, 0xBB, 0xAA}));
  // Formatting puts them back in text order, upper case.
  EXPECT_EQ(sco::FormatDeviceAddress(*address), "AA:BB:CC:01:02:0F");
  const auto any = sco::ParseDeviceAddress(QString());
  ASSERT_TRUE(any);
  EXPECT_EQ(sco::FormatDeviceAddress(*any), "00:00:00:00:00:00");
  // Five groups, seven groups, no colons, wrong group widths, non-hex digits and a sign are all
  // refused.
  for (const char* bad : {"AA:BB:CC:DD:EE", "AA:BB:CC:DD:EE:FF:00", "AABBCCDDEEFF", "A:BB:CC:DD:EE:FF0",
                          "GG:BB:CC:DD:EE:FF", "AA:BB:CC:DD:EE:+F"}) {
    EXPECT_FALSE(sco::ParseDeviceAddress(QString::fromLatin1(bad))) << bad;
  }
}

}  // namespace
