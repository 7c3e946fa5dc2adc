/*
 * Drives PacketServiceLayerBase through an in-memory medium and a RecordingPhoneLine, and checks
 * how phone messages become call states and party texts and how requests go out. Phone traffic
 * enters through HandleMessage, mostly as envelopes sealed under the configured PIN, and the
 * line's recorded events are compared in exact order. SetUp stores a Berlin location and the in
 * and out prefixes, which shape every number text expected below. MakeCall blocks until the phone
 * acknowledges, so most tests run it on another thread and answer once its request appears among
 * the sent messages.
 */
#include "provider/packet_service_layer_base.h"

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "provider/line_configuration.h"
#include "provider/message_envelope.h"
#include "provider/recording_phone_line.h"
#include "support/temp_root.h"
#include "telephony/locations.h"

namespace {

using phone::PhoneMessage;
using testsupport::RecordingPhoneLine;
using Events = std::vector<std::string>;

// A medium that keeps what is sent and is connected by the test.
class MemoryLayer : public PacketServiceLayerBase {
 public:
  explicit MemoryLayer(IPhoneLine* line) : PacketServiceLayerBase(line) {}
  // Ending the connection here runs while this object's overrides and members still exist.
  ~MemoryLayer() override { ShutdownConnection(); }

  void ShutdownConnectionLayer() override { SetConnected(false); }
  // No real medium exists, so connecting only marks the layer as connected.
  LONG Connect() override {
    SetConnected(true);
    return 0;
  }
  void Reconnect() override { ++reconnects; }
  void SendRawMessage(const std::string& message) override {
    // MakeCall sends from a worker thread while the test polls SentContents, so both sides take
    // this lock.
    std::lock_guard lock(mutex);
    sent.push_back(message);
  }

  // The content of every sent envelope, opened with `pin`.
  std::vector<std::string> SentContents(const std::string& pin) {
    std::lock_guard lock(mutex);
    std::vector<std::string> contents;
    // A fresh cipher opens each envelope with `pin`, as the phone would with its own state.
    AESEncrypter cipher;
    for (const auto& text : sent) {
      PhoneMessage envelope;
      EXPECT_EQ(PhoneMessage::Parse(text, &envelope), phone::ParseResult::kOk);
      EXPECT_EQ(envelope.Type(), "ENCRYPTEDMESSAGE");
      const auto content = phone::OpenEnvelope(cipher, pin, *envelope.Get(phone::kEncryptedData),
                                               *envelope.Get(phone::kIv), *envelope.Get(phone::kSalt));
      // A placeholder keeps one entry per sent message, so a wrong PIN shows up in the comparison
      // rather than as a shorter list.
      contents.push_back(content ? *content : "<undecryptable>");
    }
    return contents;
  }

  // Guards `sent`; tests that clear it from outside take this lock too.
  std::mutex mutex;
  std::vector<std::string> sent;
  int reconnects = 0;
};

class PacketServiceLayerTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    platform::RegistryStore store;
    // The registry key path must exist before the configuration store is set up on top of it.
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
    ASSERT_EQ(initConfigStore(3), 1);
    DWORD berlin = 0;
    // Country 49 and city 030 make "+49" numbers national in the expectations below, for example
    // "+49301234" becomes "0301234".
    ASSERT_EQ(telephony::AddLocation("Berlin", "49", "030", &berlin), 0);
    ASSERT_EQ(telephony::SetCurrentLocation(berlin), 0);
    LineConfiguration& configuration = m_line.getConfiguration();
    configuration.setUserPIN(kPin);
    configuration.setAddInPrefix("0");
    configuration.setRemoveOutPrefix("0");
    configuration.setInCalledIDName("Office");
    configuration.setOutCallerIDName("Office out");
    m_line.SaveConfiguration();
  }

  // What the phone sends: an envelope under `pin`, as one chunk with CR LF.
  void PhoneSends(const PhoneMessage& message, const std::string& pin = kPin) {
    // The phone seals with its own cipher object, separate from the layer's, so only the PIN links
    // the two sides.
    const auto envelope = phone::SealMessage(m_phoneCipher, pin, message.Serialize());
    ASSERT_TRUE(envelope);
    // CR LF ends the chunk as the phone's line end. The framer drops it.
    m_layer.HandleMessage(*envelope + "\r\n");
  }
  static PhoneMessage LineState(std::string_view state) {
    return PhoneMessage(phone::kLineStateInfo).Set(phone::kLineState, state);
  }

  static constexpr const char* kPin = "4711";
  RecordingPhoneLine m_line;
  // Declared after m_line, so the line is built first and destroyed after the layer that points to
  // it.
  MemoryLayer m_layer{&m_line};
  AESEncrypter m_phoneCipher;
};

TEST_F(PacketServiceLayerTest, IncomingCallRingsIsAnsweredAndEnds) {
  PhoneSends(LineState(phone::kOffering)
                 .Set(phone::kDestinationAddress, "+49301234")
                 .Set(phone::kContactName, "Anna")
                 .Set(phone::kDevicePhoneNumber, "0305555"));
  EXPECT_EQ(m_line.Events(), (Events{"newcall", "state OFFERING", "info CALLERID", "info CALLEDID", "info ORIGIN"}));
  const std::shared_ptr<TapiCall> call = m_line.getCall();
  const CallPartyTexts texts = call->GetTexts();
  // Worked through: "+49301234" with country 49 gives "0301234", and the add-in prefix 0 then
  // gives "00301234".
  EXPECT_EQ(texts.CallerID, "00301234");  // +49 becomes 0, then the prefix 0
  EXPECT_EQ(texts.CallerIDName, "Anna");
  EXPECT_EQ(texts.CalledID, "0305555");
  EXPECT_EQ(texts.CalledIDName, "Office");
  EXPECT_EQ(call->GetOrigin(), LINECALLORIGIN_INBOUND);

  // The phone's own number was stored for both directions.
  LineConfiguration stored(0);
  // A separate configuration read back from the registry proves the device number was stored, not
  // only kept in memory.
  stored.LoadFromRegistry();
  EXPECT_EQ(stored.getInCalledID(), "0305555");
  EXPECT_EQ(stored.getOutCallerID(), "0305555");

  m_line.ClearEvents();
  // The off-hook state carries the caller again, and the layer applies it to the call that is
  // already ringing.
  PhoneSends(LineState(phone::kOffhookIncoming).Set(phone::kDestinationAddress, "+49301234"));
  EXPECT_EQ(m_line.Events(),
            (Events{"state CONNECTED", "info CALLERID", "info CALLEDID", "info CONNECTEDID", "info ORIGIN"}));
  EXPECT_EQ(m_line.getCall(), call) << "answering keeps the ringing call";
  EXPECT_EQ(call->GetTexts().ConnectedID, "00301234");

  m_line.ClearEvents();
  PhoneSends(LineState(phone::kIdle));
  EXPECT_EQ(m_line.Events(), (Events{"state IDLE"}));
}

TEST_F(PacketServiceLayerTest, OutgoingCallOffHookGoesThroughDialingToConnectedOnce) {
  const auto outgoing = LineState(phone::kOffhookOutgoing)
                            .Set(phone::kDestinationAddress, "+4930777")
                            .Set(phone::kContactName, "Bert");
  PhoneSends(outgoing);
  // One off-hook message yields both DIALING and CONNECTED for the new outbound call.
  EXPECT_EQ(m_line.Events(), (Events{"newcall", "state DIALING", "state CONNECTED", "info CALLERID", "info CALLEDID",
                                     "info CONNECTEDID", "info ORIGIN"}));
  const CallPartyTexts texts = m_line.getCall()->GetTexts();
  // "+4930777" becomes "030777" under country 49, and the outside-line prefix 0 in front gives
  // "0030777".
  EXPECT_EQ(texts.CalledID, "0030777");  // the removed outside-line prefix is put back
  EXPECT_EQ(texts.ConnectedIDName, "Bert");
  EXPECT_EQ(texts.CallerIDName, "Office out");
  EXPECT_EQ(m_line.getCall()->GetOrigin(), LINECALLORIGIN_OUTBOUND);

  m_line.ClearEvents();
  // Repeating the same state creates no new call and no state change; only the party information
  // is sent again.
  PhoneSends(outgoing);
  EXPECT_EQ(m_line.Events(), (Events{"info CALLERID", "info CALLEDID", "info CONNECTEDID", "info ORIGIN"}));
}

TEST_F(PacketServiceLayerTest, WrongPinEnvelopesAreDroppedWhilePlainMessagesStillWork) {
  // This envelope cannot be opened under the line's PIN "4711", so it is dropped without any
  // event.
  PhoneSends(LineState(phone::kOffering).Set(phone::kDestinationAddress, "123"), "9999");
  EXPECT_TRUE(m_line.Events().empty());

  // An unencrypted message in plain JSON is still handled.
  m_layer.HandleMessage(LineState(phone::kOffering).Set(phone::kDestinationAddress, "123").Serialize() + "\r\n");
  EXPECT_EQ(m_line.Events(), (Events{"newcall", "state OFFERING", "info CALLERID", "info CALLEDID", "info ORIGIN"}));
  // "123" has no "+", so only the add-in prefix is applied.
  EXPECT_EQ(m_line.getCall()->GetTexts().CallerID, "0123");
}

TEST_F(PacketServiceLayerTest, UnknownOrMalformedMessagesChangeNothing) {
  // One chunk mixes an unknown type, bare text and an array after an object; none of them may
  // reach the line.
  m_layer.HandleMessage(R"({"MESSAGETYPE": "SOMETHINGNEW"} garbage {"LINESTATE": "IDLE"}[1])");
  // Acknowledgements nobody waits for are ignored, too.
  PhoneSends(PhoneMessage(phone::kMakeCallReceived));
  EXPECT_TRUE(m_line.Events().empty());
}

TEST_F(PacketServiceLayerTest, SendsEnvelopesUnderTheLinePinOnlyWhileConnected) {
  // Before Connect the layer is not connected, so nothing is sent.
  m_layer.RequestCallState();
  EXPECT_TRUE(m_layer.SentContents(kPin).empty());

  ASSERT_EQ(m_layer.Connect(), 0);
  m_layer.RequestCallState();
  m_layer.SendKeepAlive();
  m_layer.LineAnswer();
  m_layer.Drop();
  // Each request is sent as its own envelope, in call order, under the line's PIN.
  EXPECT_EQ(m_layer.SentContents(kPin),
            (std::vector<std::string>{R"({"MESSAGETYPE": "REQUESTCALLSTATE"})", R"({"MESSAGETYPE": "KEEPALIVE"})",
                                      R"({"MESSAGETYPE": "ACCEPTCALL"})", R"({"MESSAGETYPE": "DROPCALL"})"}));
}

TEST_F(PacketServiceLayerTest, MakeCallCompletesWhenThePhoneAcknowledges) {
  const struct {
    std::string_view reply;
    Events events;
  } cases[] = {
      {phone::kMakeCallReceived, {"complete 7 0", "state DIALING"}},
      {phone::kWaitForCallAuthorisation, {"state DIALING", "info CALLERID", "info CALLEDID", "complete 7 0"}},
  };
  ASSERT_EQ(m_layer.Connect(), 0);
  for (const auto& c : cases) {
    // Returning the line to idle lets each case dial a fresh call.
    m_line.OnNewCallState(LINECALLSTATE_IDLE);
    m_line.ClearEvents();
    {
      std::lock_guard lock(m_layer.mutex);
      // Clearing the sent list makes the polling below wait for this case's own MAKECALL.
      m_layer.sent.clear();
    }
    bool useCloud = false;
    auto dialling = std::async(std::launch::async, [&] { return m_layer.MakeCall(7, "0301234", &useCloud); });
    // Answer once the request is out, as the phone would.
    for (int i = 0; i < 200 && m_layer.SentContents(kPin).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(m_layer.SentContents(kPin),
              (std::vector<std::string>{R"({"MESSAGETYPE": "MAKECALL", "DESTINATIONADDRESS": "0301234"})"}));
    PhoneSends(PhoneMessage(c.reply));
    EXPECT_TRUE(dialling.get()) << c.reply;
    // The phone answered, so no cloud fallback was chosen.
    EXPECT_FALSE(useCloud);
    EXPECT_EQ(m_line.Events(), c.events) << c.reply;
  }
}

// A line whose request completion takes a while, as TAPI's may.
class SlowCompletingLine : public RecordingPhoneLine {
 public:
  void OnCallCompletion(DRV_REQUESTID requestID, LONG result) override {
    // The 300 ms delay keeps the completion running while the off-hook state that follows is
    // handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RecordingPhoneLine::OnCallCompletion(requestID, result);
  }
};

// The phone acknowledges and reports the call off hook in one breath: the
// off-hook state is the dialled call's, not a new call the phone began.
TEST_F(PacketServiceLayerTest, OffHookRightAfterTheAcknowledgementBelongsToTheCallBeingDialled) {
  SlowCompletingLine line;
  line.LoadConfiguration();
  MemoryLayer layer(&line);
  ASSERT_EQ(layer.Connect(), 0);
  bool useCloud = false;
  auto dialling = std::async(std::launch::async, [&] { return layer.MakeCall(5, "5550100", &useCloud); });
  for (int i = 0; i < 200 && layer.SentContents(kPin).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(layer.SentContents(kPin).empty());
  // Both messages arrive in one chunk, back to back.
  layer.HandleMessage(PhoneMessage(phone::kMakeCallReceived).Serialize() +
                      LineState(phone::kOffhookOutgoing).Set(phone::kDestinationAddress, "5550100").Serialize());
  EXPECT_TRUE(dialling.get());
  // No "newcall" appears, so the off-hook state went to the dialled call, after its completion.
  EXPECT_EQ(line.Events(), (Events{"complete 5 0", "state DIALING", "state CONNECTED", "info CALLERID",
                                   "info CALLEDID", "info CONNECTEDID", "info ORIGIN"}));
}

// A phone on a fast link: its answer to MAKECALL is read before the send
// call that carried the request has returned.
class FastPhoneLayer : public MemoryLayer {
 public:
  using MemoryLayer::MemoryLayer;
  // The phone thread captures `this`, so it must be joined before this object's members are
  // destroyed.
  ~FastPhoneLayer() override { JoinPhone(); }
  void SendRawMessage(const std::string& message) override {
    MemoryLayer::SendRawMessage(message);
    // Only the first send starts the phone thread; any later send just records.
    if (m_phone.joinable()) return;
    m_phone = std::thread([this] {
      HandleMessage(PhoneMessage(phone::kMakeCallReceived).Serialize() +
                    PhoneMessage(phone::kLineStateInfo).Set(phone::kLineState, phone::kOffhookOutgoing).Serialize());
    });
    // Holding the send open for 100 ms lets the phone thread handle the answer before MakeCall's
    // send returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  void JoinPhone() {
    if (m_phone.joinable()) m_phone.join();
  }

 private:
  std::thread m_phone;
};

TEST_F(PacketServiceLayerTest, AnAcknowledgementReadBeforeTheSendReturnsIsNotLost) {
  RecordingPhoneLine line;
  line.LoadConfiguration();
  FastPhoneLayer layer(&line);
  ASSERT_EQ(layer.Connect(), 0);
  bool useCloud = false;
  // Called on the test thread: the fake phone answers on its own thread.
  EXPECT_TRUE(layer.MakeCall(6, "5550100", &useCloud));
  // Joins first, so every event the phone thread caused is recorded before the comparison.
  layer.JoinPhone();
  EXPECT_EQ(line.Events(), (Events{"complete 6 0", "state DIALING", "state CONNECTED", "info CALLERID",
                                   "info CALLEDID", "info CONNECTEDID", "info ORIGIN"}));
}

TEST_F(PacketServiceLayerTest, MakeCallWithoutConnectionFallsBackToTheCloudOrFails) {
  const struct {
    bool cloudFallBack;
    bool useCloud;
    Events events;
  } cases[] = {
      {true, true, {}},
      {false, false, {"complete 9 " + std::to_string(LINEERR_OPERATIONFAILED), "cleanup"}},
  };
  for (const auto& c : cases) {
    m_line.getConfiguration().setCloudFallBack(c.cloudFallBack);
    m_line.ClearEvents();
    // Starting from the opposite value proves that MakeCall writes useCloud.
    bool useCloud = !c.useCloud;
    EXPECT_FALSE(m_layer.MakeCall(9, "0301234", &useCloud));
    EXPECT_EQ(useCloud, c.useCloud);
    EXPECT_EQ(m_line.Events(), c.events);
  }
}

TEST_F(PacketServiceLayerTest, ShutdownEndsAWaitingMakeCall) {
  ASSERT_EQ(m_layer.Connect(), 0);
  m_line.getConfiguration().setCloudFallBack(false);
  bool useCloud = true;
  auto dialling = std::async(std::launch::async, [&] { return m_layer.MakeCall(3, "0301234", &useCloud); });
  for (int i = 0; i < 200 && m_layer.SentContents(kPin).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Shutting down while MakeCall waits for the acknowledgement must release the wait.
  m_layer.ShutdownConnection();
  // Well before the first 5 s acknowledgement wait would have run out.
  ASSERT_EQ(dialling.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_FALSE(dialling.get());
  // A zero wait passes only if the failed completion was already recorded by the time MakeCall
  // returned.
  EXPECT_TRUE(m_line.WaitForEvent("complete 3 " + std::to_string(LINEERR_OPERATIONFAILED), std::chrono::seconds(0)));
}

}  // namespace
