// A call's sound end to end: a phone played in the test on the audio link
// (a sequenced-packet socket pair), the bridge's hands-free connection with
// sound enabled, and a private PulseAudio daemon whose null sink's monitor
// the test records and whose sine source is the microphone.
#include <chrono>
#include <cmath>
#include <future>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "audio_gateway_sim.h"
#include "bridge/bluetooth/hands_free_connection.h"
#include "event_recorder.h"
#include "phone_audio.h"
#include "private_pulse_server.h"
#include "qt_application.h"
#include "sco_socket_stand_in.h"

namespace {

using namespace std::chrono_literals;

// The share of 20 ms blocks that must hold the clean tone: a machine busy
// with other work stalls the test's event loop now and then, and a stall
// spoils a block; a wrong rate, codec or route spoils them all.
constexpr double kCleanBlocks = 0.6;

constexpr const char* kAdapter = "00:11:22:33:44:55";
constexpr const char* kPhone = "AA:BB:CC:DD:EE:01";
// Gateway features: remote volume control and codec negotiation.
constexpr unsigned kGatewayFeatures = 0x20 | 0x200;

class CallSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ASSERT_TRUE(m_server.Start());
    m_connection.SetEvents(&m_events);
    m_connection.SetReplyTimeout(2s);
    m_connection.SetAudioEnds(QString::fromLatin1(kAdapter), QString::fromLatin1(kPhone));
    m_connection.EnableSound(SoundDevices{m_server.server(), "", ""}, "Anruf über Testfon");
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    m_gateway = std::make_unique<AudioGatewaySim>(fds[1], kGatewayFeatures);
    m_connection.Begin(fds[0]);
    ASSERT_TRUE(m_events.WaitFor("connect 0"));
  }

  // The phone picks `codec` (1 CVSD, 2 mSBC) and the unit confirms it.
  void PhoneSelects(int codec) {
    m_gateway->SendLine("+BCS: " + std::to_string(codec));
    ASSERT_TRUE(m_gateway->WaitForCommand("AT+BCS=" + std::to_string(codec), 5s));
    ASSERT_TRUE(PumpUntil([&] { return m_connection.Audio()->Codec() == static_cast<VoiceCodecId>(codec); }, 5s));
  }

  // The phone opens the audio link; the sound stands on the server.
  std::unique_ptr<PhoneAudio> PhoneOpensAudio(bool wideband) {
    const int fd = m_sockets.PhoneOpens(QString::fromLatin1(kPhone));
    EXPECT_GE(fd, 0);
    auto phone = std::make_unique<PhoneAudio>(fd, wideband);
    EXPECT_TRUE(RunUntil([&] { return m_events.Has("sound up"); }, 10s));
    return phone;
  }

  // What the sink plays while the phone talks, once the server takes the
  // sound at its pace (a null sink starts on a block of seconds before it
  // follows the stream).
  std::vector<int16_t> SinkWhilePhoneTalks(PhoneAudio& phone, int rate) {
    const auto pulled = [&] { return m_connection.Audio()->Sound()->Playback().Pulled; };
    const uint64_t before = pulled();
    EXPECT_TRUE(RunUntil([&] { return pulled() >= before + static_cast<uint64_t>(rate) / 2; }, 20s));
    phone.Talk(200ms);
    auto recording = std::async(std::launch::async, [&] { return m_server.RecordSink(rate, 600); });
    RunUntil([&] { return recording.wait_for(0s) == std::future_status::ready; }, 20s);
    auto samples = recording.get();
    // The first 100 ms may hold the monitor's own start.
    if (samples.size() > static_cast<size_t>(rate / 10)) samples.erase(samples.begin(), samples.begin() + rate / 10);
    return samples;
  }

  PrivatePulseServer m_server;
  ScoSocketStandIn m_sockets;
  EventRecorder m_events;
  std::unique_ptr<AudioGatewaySim> m_gateway;
  HandsFreeConnection m_connection{&m_sockets};
};

TEST_F(CallSoundTest, ToneCarriedBothWaysForCvsdAndMsbc) {
  for (bool wideband : {false, true}) {
    SCOPED_TRACE(wideband ? "mSBC" : "CVSD");
    if (wideband) PhoneSelects(2);
    auto phone = PhoneOpensAudio(wideband);
    const auto sink = SinkWhilePhoneTalks(*phone, phone->Rate());
    ASSERT_FALSE(sink.empty());
    EXPECT_GT(ToneBlocks(sink, phone->Rate(), 1000), kCleanBlocks) << "the phone's tone plays on the desktop";
    EXPECT_NEAR(Rms(sink), PhoneAudio::kAmplitude / std::sqrt(2.0), PhoneAudio::kAmplitude * 0.25) << "at the phone's level";

    // The sine source is the microphone: the phone hears 1 kHz.
    auto& heard = phone->heard();
    heard.clear();
    phone->Talk(500ms);
    ASSERT_GT(heard.size(), static_cast<size_t>(phone->Rate() / 4));
    const std::vector<int16_t> settled(heard.end() - phone->Rate() / 4, heard.end());
    EXPECT_GT(ToneBlocks(settled, phone->Rate(), 1000), kCleanBlocks) << "the microphone's tone reaches the phone";
    EXPECT_GT(Rms(settled), 1000);
    EXPECT_EQ(m_connection.DisconnectAudio(), 0);
    ASSERT_TRUE(m_events.WaitFor("audio disconnect"));
    m_events.Clear();
  }
}

TEST_F(CallSoundTest, CodecNegotiationFollowsWhatThePhoneAndTheAdapterOffer) {
  // This connection: the phone announced codec negotiation, the adapter
  // carries transparent data: both codecs are offered.
  const auto& commands = m_gateway->commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+BAC=1,2"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+BRSF=150"), commands.end())
      << "the unit announces codec negotiation";
  PhoneSelects(2);
  EXPECT_TRUE(m_sockets.transparent()) << "mSBC needs the transparent voice setting";
  EXPECT_TRUE(m_events.Has("note Audio: Codec mSBC (16 kHz)"));
  PhoneSelects(1);
  EXPECT_FALSE(m_sockets.transparent());

  struct Case {
    const char* name;
    unsigned gatewayFeatures;
    bool adapterTransparent;
    const char* offer;  // the AT+BAC sent, "" for none
  };
  const std::vector<Case> cases = {
      {"phone without codec negotiation", 0x20, true, ""},
      {"adapter without transparent data", kGatewayFeatures, false, "AT+BAC=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoSocketStandIn sockets;
    sockets.SetTransparentCapable(c.adapterTransparent);
    EventRecorder events;
    HandsFreeConnection connection(&sockets);
    connection.SetEvents(&events);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    AudioGatewaySim gateway(fds[1], c.gatewayFeatures);
    connection.Begin(fds[0]);
    ASSERT_TRUE(events.WaitFor("connect 0"));
    bool offered = false;
    for (const auto& command : gateway.commands()) offered |= command.rfind("AT+BAC", 0) == 0;
    if (*c.offer) {
      EXPECT_NE(std::find(gateway.commands().begin(), gateway.commands().end(), c.offer), gateway.commands().end());
      // A phone that still picks mSBC gets our list again, and CVSD stays.
      gateway.SendLine("+BCS: 2");
      ASSERT_TRUE(PumpUntil([&] {
        return std::count(gateway.commands().begin(), gateway.commands().end(), std::string(c.offer)) == 2;
      }, 5s));
    } else {
      EXPECT_FALSE(offered);
    }
    EXPECT_EQ(connection.Audio()->Codec(), VoiceCodecId::kCvsd);
    EXPECT_FALSE(sockets.transparent());
  }
}

// The call's stream (media role "phone") among the server's sink inputs or
// source outputs: its index and volume in percent, {"", -1} when absent.
std::pair<std::string, int> CallStream(const PrivatePulseServer& server, const char* kind) {
  const std::string listing = server.Pactl({"list", kind});
  static const std::regex header(R"((?:Sink Input|Source Output) #(\d+))");
  static const std::regex volume(R"(\n\s*Volume:[^\n]*?(\d+)%)");
  auto blocks = std::sregex_iterator(listing.begin(), listing.end(), header);
  std::vector<std::pair<size_t, std::string>> starts;
  for (auto it = blocks; it != std::sregex_iterator(); ++it) starts.emplace_back(it->position(), (*it)[1]);
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t to = i + 1 < starts.size() ? starts[i + 1].first : listing.size();
    const std::string block = listing.substr(starts[i].first, to - starts[i].first);
    std::smatch match;
    if (block.find("media.role = \"phone\"") == std::string::npos) continue;
    if (std::regex_search(block, match, volume)) return {starts[i].second, std::stoi(match[1])};
  }
  return {"", -1};
}

TEST_F(CallSoundTest, VolumeFollowsThePhoneAndTheDesktopChangesReachThePhone) {
  auto phone = PhoneOpensAudio(false);
  m_gateway->SendLine("+VGS: 6");
  m_gateway->SendLine("+VGM=3");
  EXPECT_TRUE(RunUntil([&] {
    return CallStream(m_server, "sink-inputs").second == 40 && CallStream(m_server, "source-outputs").second == 20;
  }, 10s)) << "6/15 and 3/15 of the full volume";

  m_server.Pactl({"set-sink-input-volume", CallStream(m_server, "sink-inputs").first, "80%"});
  EXPECT_TRUE(RunUntil([&] {
    return m_gateway->WaitForCommand("AT+VGS=12", 0ms);
  }, 10s));
  m_server.Pactl({"set-source-output-volume", CallStream(m_server, "source-outputs").first, "100%"});
  EXPECT_TRUE(RunUntil([&] {
    return m_gateway->WaitForCommand("AT+VGM=15", 0ms);
  }, 10s));
  const auto vgs = std::count_if(m_gateway->commands().begin(), m_gateway->commands().end(),
                                 [](const std::string& c) { return c.rfind("AT+VGS", 0) == 0; });
  EXPECT_EQ(vgs, 1) << "the phone's own change is not echoed back to it";
}

TEST_F(CallSoundTest, CallGoesOnWhileTheServerIsKilledAndTheSoundComesBackWithIt) {
  auto phone = PhoneOpensAudio(false);
  m_server.Kill();
  ASSERT_TRUE(RunUntil([&] {
    return m_events.Has("sound down");
  }, 10s));
  EXPECT_TRUE(m_events.Has("note Audio: Soundserver nicht erreichbar, Ton verloren"));
  phone->Talk(200ms);
  EXPECT_TRUE(m_connection.AudioConnected()) << "the call keeps its audio link";

  ASSERT_TRUE(m_server.Start());
  m_events.Clear();
  ASSERT_TRUE(RunUntil([&] {
    return m_events.Has("sound up");
  }, 10s));
  EXPECT_TRUE(m_events.Has("note Audio: Soundserver wieder da"));
  const auto sink = SinkWhilePhoneTalks(*phone, 8000);
  EXPECT_GT(ToneBlocks(sink, 8000, 1000), kCleanBlocks);
}

TEST_F(CallSoundTest, PacketsOfAnUnexpectedSizeAreDroppedWithOneNote) {
  auto phone = PhoneOpensAudio(false);
  for (int i = 0; i < 50; ++i) phone->Send(std::string(47, '\x01'));
  phone->Send(std::string(1000, '\x01'));
  phone->Talk(200ms);
  EXPECT_TRUE(m_connection.AudioConnected());
  const auto notes = std::count_if(m_events.lines().begin(), m_events.lines().end(),
                                   [](const std::string& l) { return l.rfind("note Audio: Paket", 0) == 0; });
  EXPECT_EQ(notes, 1);
  const auto sink = SinkWhilePhoneTalks(*phone, 8000);
  EXPECT_GT(ToneBlocks(sink, 8000, 1000), kCleanBlocks) << "the good packets still play";
}

}  // namespace
