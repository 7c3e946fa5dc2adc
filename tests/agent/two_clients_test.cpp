// Two processes with the agent's line on one service: the service sends
// every result to every client, and request numbers are each process's own.
#include <sys/types.h>

#include <string>

#include <gtest/gtest.h>

#include "agent/provider_tapi_line.h"
#include "platform/helpers/fork_child.h"
#include "service_peer.h"
#include "support/temp_root.h"
#include "tapi_recorder.h"

namespace {

using agenttest::Member;
using agenttest::ResultMessage;

constexpr DRV_REQUESTID kRequestID = 1;  // every process numbers its requests from 1

// A client process: dials once and exits with the low byte of its result.
int DialOnce(const std::string& port) {
  CProviderTapiLine line(nullptr, 0, 0, reinterpret_cast<HTAPILINE>(1));
  line.configuration().ServerPort.set(port);
  line.setEventProc(&agenttest::RecordEvent);
  line.setCompletitionProc(&agenttest::RecordCompletion);
  if (line.LineOpen() != 0) return 200;
  HDRVCALL hdCall = nullptr;
  line.MakeCall(kRequestID, reinterpret_cast<HTAPICALL>(0x51), &hdCall, "123");
  LONG result = 0;
  if (!agenttest::WaitForCompletion(kRequestID, &result) || agenttest::CompletionCount(kRequestID) != 1) return 201;
  line.LineClose();
  return static_cast<int>(static_cast<DWORD>(result) & 0xFF);
}

class TwoClientsTest : public testsupport::SystemRootTest {};

TEST_F(TwoClientsTest, EachClientCompletesOnlyItsOwnRequest) {
  agenttest::ServicePeer service;
  // Forked while this process runs no thread; each child is connected and
  // waiting before the next is started, so the parent knows whose
  // connection is whose.
  struct Client {
    pid_t pid;
    agenttest::PeerConnection connection;
    std::string callID;
    unsigned error;
  };
  Client clients[] = {{-1, {}, {}, 0x80000048}, {-1, {}, {}, 0x80000005}};
  for (Client& client : clients) {
    client.pid = testsupport::ForkChild([&service] { return DialOnce(service.port()); });
    ASSERT_GT(client.pid, 0);
    client.connection = service.AcceptConnection();
    const std::string request = client.connection.NextMessage();
    EXPECT_EQ(Member(request, "RequestID"), std::to_string(kRequestID));
    client.callID = Member(request, "CallID").value_or("");
    ASSERT_FALSE(client.callID.empty());
  }
  ASSERT_NE(clients[0].callID, clients[1].callID);
  // Each client hears the other's result first.
  for (int i = 0; i < 2; ++i) {
    const Client& other = clients[1 - i];
    EXPECT_TRUE(clients[i].connection.Send(ResultMessage(kRequestID, other.callID, other.error) +
                                           ResultMessage(kRequestID, clients[i].callID, clients[i].error)));
  }
  EXPECT_EQ(testsupport::ChildExitCode(clients[0].pid), 0x48);
  EXPECT_EQ(testsupport::ChildExitCode(clients[1].pid), 0x05);
}

}  // namespace
