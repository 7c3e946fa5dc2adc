// The line-sharing messages as each party receives them from the network:
// the input is the byte stream of one connection, cut into the pieces reads
// would deliver, and fed to the service's network layer, the agent's
// connection and the console's service client, each through the
// OnDataReceived its socket server or client calls. Each party frames the
// stream itself and decodes every message the way it does in the field;
// nothing listens or connects.
//
// Oracles: a framer fed the whole stream at once gives the same messages as
// one fed the pieces (for streams without a NUL byte, which ends a read's
// text); every framed message that reads as the record of its class writes a
// text that reads back to the same text; so do the records the service hands
// on, the call states and configurations the console takes, and the
// configuration the service saved, read back from its file.
//
// Seeds: every record class written by its own toXML() with the values the
// service, the agent and the console send (call states of each state,
// actions of each kind, results, client requests, user states, keep-alives,
// a configuration with lines and rules), several messages in one stream,
// and the malformed and unknown messages of the network layer's tests.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/network_connection.h"
#include "agent/provider_tapi_line.h"
#include "console/client/tapi_server_client.h"
#include "console/client/tapi_server_client_interface.h"
#include "service/network/network_layer.h"
#include "service/records/call_action_info.h"
#include "service/records/call_action_result_info.h"
#include "service/records/call_state_info.h"
#include "service/records/client_request_info.h"
#include "service/records/keep_alive_request_info.h"
#include "service/records/keep_alive_response_info.h"
#include "service/records/message_framer.h"
#include "service/records/server_configuration.h"
#include "service/records/server_configuration_store.h"
#include "service/records/user_state_info.h"
#include "support/quiet_trace.h"
#include "support/random_splits.h"
#include "support/record_round_trip.h"
#include "support/temporary_root.h"

namespace {

using fuzzsupport::ExpectRoundTrip;

// The largest piece one read hands on.
constexpr std::size_t kMaxRead = 4096;

// Reads `text` as a `Record` and checks its round trip when it reads.
template <class Record>
void CheckRecord(const std::string& text) {
  Record record;
  if (record.fromXML(text)) ExpectRoundTrip(record);
}

// Every message class of the protocol, read as its name says.
void CheckMessage(const std::string& className, const std::string& text) {
  using Check = void (*)(const std::string&);
  static const std::pair<std::string_view, Check> kClasses[] = {
      {"CCallActionInfo", &CheckRecord<CCallActionInfo>},
      {"CCallActionResultInfo", &CheckRecord<CCallActionResultInfo>},
      {"CCallStateInfo", &CheckRecord<CCallStateInfo>},
      {"CClientRequestInfo", &CheckRecord<CClientRequestInfo>},
      {"CKeepAliveRequestInfo", &CheckRecord<CKeepAliveRequestInfo>},
      {"CKeepAliveResponseInfo", &CheckRecord<CKeepAliveResponseInfo>},
      {"CServerConfiguration", &CheckRecord<CServerConfiguration>},
      {"CUserStateInfo", &CheckRecord<CUserStateInfo>},
  };
  for (const auto& [name, check] : kClasses) {
    if (className == name) check(text);
  }
}

using Messages = std::vector<std::pair<std::string, std::string>>;

// The messages a framer cuts from `pieces`; false when it gave up on an
// endless message.
bool Frame(const std::vector<std::string_view>& pieces, Messages* messages) {
  CMessageFramer framer([messages](const std::string& className, const std::string& text) {
    messages->emplace_back(className, text);
  });
  bool kept = true;
  for (std::string_view piece : pieces) kept = framer.Append(piece) && kept;
  return kept;
}

// The service core's place: takes what the network layer hands on.
class CheckingDispatcher {
 public:
  void OnActionRequest(CCallActionInfo* action) { Take(action); }
  void OnClientRequest(CClientRequestInfo* request) { Take(request); }
  void OnNewClientConnected() {}
  void OnUserStateInfo(CUserStateInfo* state) { Take(state); }

 private:
  template <class Record>
  static void Take(Record* record) {
    const std::unique_ptr<Record> owned(record);
    ExpectRoundTrip(*owned);
  }
};

void FeedService(const std::vector<std::string_view>& pieces) {
  CServerConfigurationStore store;
  const std::string before = store.toXML();
  CheckingDispatcher dispatcher;
  CNetworkLayerImpl<CheckingDispatcher> layer(store);
  layer.setDispatcher(&dispatcher);
  const platform::ConnectionId connection = 1;
  const platform::SocketAddress peer{"127.0.0.1", 40000};
  layer.OnAddConnection(connection, peer);
  for (std::string_view piece : pieces) {
    layer.OnDataReceived(connection, reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), peer);
  }
  layer.OnConnectionRemoved(connection, peer);

  // A configuration the service took is the one its file now holds.
  const std::string taken = store.toXML();
  if (taken != before) {
    ExpectRoundTrip(store.configuration());
    CServerConfigurationStore saved;
    if (!saved.LoadConfiguration() || saved.toXML() != taken) __builtin_trap();
  }
}

// TAPI's side of the agent's line: gives every new call a handle.
void TakeLineEvent(HTAPILINE, HTAPICALL, DWORD message, DWORD_PTR, DWORD_PTR p2, DWORD_PTR) {
  if (message == LINE_NEWCALL) *reinterpret_cast<HTAPICALL*>(p2) = reinterpret_cast<HTAPICALL>(0x100);
}

void FeedAgent(const std::vector<std::string_view>& pieces) {
  CProviderTapiLine line(nullptr, 0, 0, reinterpret_cast<HTAPILINE>(1));
  line.setEventProc(&TakeLineEvent);
  // Made but never connected: the received bytes come from here.
  CNetworkConnection connection(&line);
  const platform::SocketAddress peer{"127.0.0.1", 2000};
  for (std::string_view piece : pieces) {
    connection.OnDataReceived(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), peer);
  }
}

// The console's lines page: checks what it is given.
class CheckingConsoleListener : public ITapiServerClientInterface {
 public:
  void OnConnected() override {}
  void OnConnectionFailed(int32_t, const std::string&) override {}
  void OnCallStateInfo(CCallStateInfo& info) override { ExpectRoundTrip(info); }
  void OnServerConfiguration(CServerConfiguration& configuration, bool) override { ExpectRoundTrip(configuration); }
};

void FeedConsole(const std::vector<std::string_view>& pieces) {
  CheckingConsoleListener listener;
  CTapiServerClientImpl<ITapiServerClientInterface> client(&listener);
  const platform::SocketAddress peer{"127.0.0.1", 2000};
  for (std::string_view piece : pieces) {
    client.OnDataReceived(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), peer);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietTrace();
  fuzzsupport::UseTemporaryRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> pieces = fuzzsupport::RandomSplits(stream, kMaxRead);

  Messages whole;
  Messages split;
  const bool wholeKept = Frame({stream}, &whole);
  const bool splitKept = Frame(pieces, &split);
  // A NUL ends the text of the read it comes in, so only then may the two
  // differ; so may they once the framer gave up on an endless message.
  if (wholeKept && splitKept && std::memchr(data, '\0', size) == nullptr && whole != split) __builtin_trap();
  for (const auto& [className, text] : split) CheckMessage(className, text);

  FeedService(pieces);
  FeedAgent(pieces);
  FeedConsole(pieces);
  return 0;
}
