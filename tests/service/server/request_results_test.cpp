// Every request a client sends gets exactly one result, whatever it sends,
// in whatever order and in how many writes; a flood gets error results for
// what is over the queues' limits; an incoming caller keeps one number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tapi_server_fixture.h"

namespace servertest {
namespace {

constexpr const char* kOk = "0";
const std::string kUnavailable = std::to_string(LINEERR_OPERATIONUNAVAIL);
const std::string kNoResource = std::to_string(LINEERR_RESOURCEUNAVAIL);

// One request and the Error its result must carry (empty: any).
struct Sent {
  int requestId;
  std::string error;
};

// Reads everything one client receives and counts the action results by
// RequestID.
class ResultCounter {
 public:
  explicit ResultCounter(XmlWireClient& client) : m_client(client) {}

  // Takes messages until `done` holds for what was received; false on time-out.
  bool ReadUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::optional<WireMessage> message = m_client.Next(20s);
      if (!message) return false;
      if (message->type == "CCallActionResultInfo") {
        const int id = std::stoi((*message)["RequestID"]);
        ++m_counts[id];
        m_errors[id] = (*message)["Error"];
      } else if (message->type == "CCallStateInfo") {
        m_states.push_back(*message);
      }
    }
    return true;
  }
  bool ReadResults(const std::vector<Sent>& sent) {
    return ReadUntil([&] {
      for (const Sent& s : sent) {
        if (m_counts.count(s.requestId) == 0) return false;
      }
      return true;
    });
  }
  bool ReadState(const std::string& callId, const std::string& state) {
    std::size_t seen = 0;
    return ReadUntil([&] {
      for (; seen < m_states.size(); ++seen) {
        if (m_states[seen]["CallID"] == callId && m_states[seen]["LineCallState"] == state) return true;
      }
      return false;
    });
  }

  // Once every expected result was read: asks for a result of its own and
  // reads up to it, so that a second result of an earlier request, had one
  // been sent, would have come.
  bool Settle(int sentinelId) {
    if (!m_client.Send(TapiServerTest::Action("", "CALLACTION_UPDATECALLSTATEINFO", sentinelId)))
      return false;
    return ReadUntil([&] { return m_counts.count(sentinelId) != 0; });
  }

  void ExpectExactlyOneEach(const std::vector<Sent>& sent) const {
    for (const Sent& s : sent) {
      SCOPED_TRACE("RequestID " + std::to_string(s.requestId));
      auto count = m_counts.find(s.requestId);
      ASSERT_NE(count, m_counts.end());
      EXPECT_EQ(count->second, 1);
      if (!s.error.empty()) {
        EXPECT_EQ(m_errors.at(s.requestId), s.error);
      }
    }
  }

  const std::vector<WireMessage>& States() const { return m_states; }

 private:
  XmlWireClient& m_client;
  std::map<int, int> m_counts;
  std::map<int, std::string> m_errors;
  std::vector<WireMessage> m_states;
};

class RequestResultsTest : public TapiServerTest {
 protected:
  static bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Nothing the service holds for calls or requests is left once they are done.
  void ExpectNothingHeld() {
    CTapiServer::TapiLayer& layer = m_server->GetTapiLayer();
    EXPECT_EQ(layer.QueuedCallActions(), 0u);
    EXPECT_EQ(layer.QueuedClientRequests(), 0u);
    for (const auto& line : layer.getAddresses()) {
      EXPECT_EQ(line->PendingRequestCount(), 0u) << line->getName();
    }
  }
};

TEST_F(RequestResultsTest, EveryRequestOfPairsAndBurstsGetsExactlyOneResult) {
  Start();
  XmlWireClient client(m_port);
  ResultCounter counter(client);
  int nextId = 1000;
  std::vector<Sent> everything;

  // One request's text and what its result must say.
  struct Request {
    std::string text;
    Sent sent;
  };
  // Sends `requests` in one write and reads their results.
  auto burst = [&](const std::vector<Request>& requests) {
    std::string write;
    std::vector<Sent> sent;
    for (const Request& r : requests) {
      write += r.text;
      sent.push_back(r.sent);
    }
    ASSERT_TRUE(client.Send(write));
    ASSERT_TRUE(counter.ReadResults(sent));
    everything.insert(everything.end(), sent.begin(), sent.end());
  };
  auto make = [&](const std::string& callId, const std::string& number) {
    const int id = nextId++;
    return Request{Action(callId, "CALLACTION_MAKECALL", id, number), {id, kOk}};
  };
  auto act = [&](const std::string& callId, const std::string& action, const std::string& error) {
    const int id = nextId++;
    return Request{Action(callId, action, id), {id, error}};
  };

  {
    SCOPED_TRACE("two make-calls on one line");
    burst({make("same-1", "#000101"), make("same-2", "#000102")});
  }
  {
    SCOPED_TRACE("make-calls on two lines");
    burst({make("two-0", "#000201"), make("two-1", "#010202")});
  }
  {
    SCOPED_TRACE("make-call and its drop together");
    // The drop is refused or carried out depending on whether the call's
    // first state was read before it: either way it has one result.
    burst({make("make-drop", "#000301"), act("make-drop", "CALLACTION_DROP", "")});
  }
  {
    SCOPED_TRACE("requests for calls no line holds");
    burst({act("nobody", "CALLACTION_DROP", kUnavailable), act("nobody", "CALLACTION_HOLD", kUnavailable),
           act("nobody", "CALLACTION_ANSWER", kUnavailable),
           act("nobody", "CALLACTION_CLOSECALL", kUnavailable), act("", "CALLACTION_VOID", kUnavailable),
           act("", "CALLACTION_NOSUCHTHING", kUnavailable), act("", "CALLACTION_UPDATECALLSTATEINFO", kOk)});
  }
  {
    SCOPED_TRACE("a connected call dropped twice");
    burst({make("twice", "#010401")});
    ASSERT_TRUE(counter.ReadState("twice", "LINECALLSTATE_CONNECTED"));
    burst({act("twice", "CALLACTION_DROP", kOk)});
    ASSERT_TRUE(counter.ReadState("twice", "LINECALLSTATE_IDLE"));
    burst({act("twice", "CALLACTION_DROP", kUnavailable)});
  }
  {
    SCOPED_TRACE("fifty requests in one write");
    std::vector<Request> fifty;
    for (int i = 0; i < 50; ++i) {
      if (i % 5 == 4) {
        fifty.push_back(act("unknown-" + std::to_string(i), "CALLACTION_DROP", kUnavailable));
      } else {
        fifty.push_back(
            make("fifty-" + std::to_string(i), (i % 2 == 0 ? "#00" : "#01") + std::to_string(500 + i)));
      }
    }
    burst(fifty);
  }
  ASSERT_TRUE(counter.Settle(nextId++));
  counter.ExpectExactlyOneEach(everything);
  ExpectNothingHeld();
}

TEST_F(RequestResultsTest, DropWhoseCallWentIdleBeforeItsCompletionStillGetsItsResult) {
  ::setenv("TEST_PROVIDER_IDLE_BEFORE_REPLY", "1", 1);
  Start();
  XmlWireClient client(m_port);
  ResultCounter counter(client);
  std::vector<Sent> everything;
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::string callId = "cycle-" + std::to_string(cycle);
    const Sent make{2 * cycle + 1, kOk};
    const Sent drop{2 * cycle + 2, kOk};
    ASSERT_TRUE(
        client.Send(Action(callId, "CALLACTION_MAKECALL", make.requestId, "#000" + std::to_string(cycle))));
    ASSERT_TRUE(counter.ReadState(callId, "LINECALLSTATE_CONNECTED"));
    ASSERT_TRUE(client.Send(Action(callId, "CALLACTION_DROP", drop.requestId)));
    ASSERT_TRUE(counter.ReadResults({make, drop}));
    everything.push_back(make);
    everything.push_back(drop);
  }
  ASSERT_TRUE(counter.Settle(999));
  counter.ExpectExactlyOneEach(everything);
  // The phone's idle came first every time.
  for (int cycle = 0; cycle < 20; ++cycle) {
    const std::string callId = "cycle-" + std::to_string(cycle);
    EXPECT_TRUE(std::any_of(counter.States().begin(), counter.States().end(), [&](const WireMessage& m) {
      return m["CallID"] == callId && m["LineCallState"] == "LINECALLSTATE_IDLE";
    })) << callId;
  }
  ExpectNothingHeld();
  for (const auto& line : m_server->GetTapiLayer().getAddresses()) EXPECT_TRUE(line->CallsSnapshot().empty());
}

TEST_F(RequestResultsTest, AFloodOverTheQueueLimitsGetsErrorResultsForTheExcessOnly) {
  Start();
  CWorkQueueLimits limits;
  limits.actionsPerClient = 10;
  limits.requestsPerClient = 3;
  m_server->GetTapiLayer().SetQueueLimits(limits);

  // Hold the event thread so that nothing queued is carried out meanwhile.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread holder([&] {
    m_server->GetTapiLayer().RunOnEventThread([&] {
      entered.set_value();
      released.wait();
    });
  });
  entered.get_future().wait();
  // Each connection queues the service's own refresh of all call states.
  XmlWireClient flooder(m_port);
  XmlWireClient other(m_port);
  ResultCounter flooded(flooder);
  ResultCounter served(other);
  Drain(flooder);
  Drain(other);

  std::string flood;
  std::vector<Sent> queued;
  std::vector<Sent> refused;
  for (int id = 1; id <= 25; ++id) {
    flood += Action("gone-" + std::to_string(id), "CALLACTION_DROP", id);
    (id <= 10 ? queued : refused).push_back({id, id <= 10 ? kUnavailable : kNoResource});
  }
  // Client requests beyond the client's limit are refused; repeats of a
  // queued one are answered by it (its call states go to every client).
  for (int id = 101; id <= 105; ++id) {
    flood += WireRecord("CClientRequestInfo", {{"RequestID", std::to_string(id)},
                                               {"Param1", "no such line " + std::to_string(id)},
                                               {"ClientRequest", "REQUEST_SETDEFAULTADDRESS"}});
  }
  for (int i = 0; i < 5; ++i) flood += Request("REQUEST_REFRESHCALLSTATE");
  ASSERT_TRUE(flooder.Send(flood));
  const std::vector<Sent> refusedRequests{{104, kNoResource}, {105, kNoResource}};
  ASSERT_TRUE(flooded.ReadResults(refused));
  ASSERT_TRUE(flooded.ReadResults(refusedRequests));
  EXPECT_EQ(m_server->GetTapiLayer().QueuedCallActions(), 10u);
  EXPECT_EQ(m_server->GetTapiLayer().QueuedClientRequests(), 4u);

  // Another client is not starved by the flooder's limit.
  std::vector<Sent> others;
  for (int id = 201; id <= 205; ++id) {
    ASSERT_TRUE(other.Send(Action("other-" + std::to_string(id), "CALLACTION_DROP", id)));
    others.push_back({id, kUnavailable});
  }
  ASSERT_TRUE(WaitUntil([&] { return m_server->GetTapiLayer().QueuedCallActions() == 15u; }));
  release.set_value();
  holder.join();
  ASSERT_TRUE(served.ReadResults(others));
  ASSERT_TRUE(flooded.ReadResults(queued));
  ASSERT_TRUE(flooded.Settle(900));
  ASSERT_TRUE(served.Settle(901));
  flooded.ExpectExactlyOneEach(queued);
  flooded.ExpectExactlyOneEach(refused);
  flooded.ExpectExactlyOneEach(refusedRequests);
  served.ExpectExactlyOneEach(others);
  EXPECT_EQ(m_server->GetConfiguration().getDefaultAddressName(), "no such line 103");
  ExpectNothingHeld();
}

TEST_F(RequestResultsTest, AnIncomingCallerKeepsOneNumberThroughEveryEventOfTheCall) {
  ::setenv("TEST_PROVIDER_RING", "90301234", 1);
  // The access code is removed only once connected: translated per event,
  // the caller would change as the call is answered.
  Start("0", [](CServerConfiguration& config) {
    for (const std::string& name : {kLine0, kLine1}) {
      config.registerAddress(name).TranslationRuleSet.RemoveAccessCode_IncomingConnected.set("9");
    }
  });
  XmlWireClient client(m_port);
  // The first state seen of the call on line 0 (offered, or accepted when
  // the ring came before the client connected).
  std::optional<WireMessage> first = client.WaitFor(
      [](const WireMessage& m) { return m.type == "CCallStateInfo" && m["AddressID"] == "0"; });
  ASSERT_TRUE(first);
  const std::string callId = (*first)["CallID"];
  ResultCounter counter(client);
  ASSERT_TRUE(client.Send(Action(callId, "CALLACTION_ANSWER", 1)));
  ASSERT_TRUE(counter.ReadState(callId, "LINECALLSTATE_CONNECTED"));
  ASSERT_TRUE(client.Send(Action(callId, "CALLACTION_DROP", 2)));
  ASSERT_TRUE(counter.ReadState(callId, "LINECALLSTATE_IDLE"));
  ASSERT_TRUE(counter.ReadResults({{1, kOk}, {2, kOk}}));
  ASSERT_TRUE(counter.Settle(3));
  counter.ExpectExactlyOneEach({{1, kOk}, {2, kOk}});

  EXPECT_EQ((*first)["CallerID"], "90301234");
  std::set<std::string> states;
  for (const WireMessage& state : counter.States()) {
    if (state["CallID"] != callId) continue;
    states.insert(state["LineCallState"]);
    EXPECT_EQ(state["CallerID"], "90301234") << state["LineCallState"];
  }
  EXPECT_TRUE(states.count("LINECALLSTATE_CONNECTED"));
}

}  // namespace
}  // namespace servertest
