// An application that stops reading while its line raises events without
// pause: telephonyd holds its messages back, then drops it after the 10 s
// it gives a reader, while another application is served all along. The
// stalled peer speaks the wire format written out by hand here.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/telephony_daemon.h"
#include "support/temp_root.h"
#include "telephony/tapi_application.h"
#include "telephony/telephony_socket.h"
#include "telephony/telephony_status.h"

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A request frame: length, kind 1, sequence, operation, then the fields.
std::vector<uint8_t> Request(uint32_t sequence, const std::vector<uint32_t>& fields, const std::string& text = "") {
  std::vector<uint8_t> body = {1};
  Put32(&body, sequence);
  for (uint32_t field : fields) Put32(&body, field);
  if (!text.empty()) {
    Put32(&body, static_cast<uint32_t>(text.size()));
    body.insert(body.end(), text.begin(), text.end());
  }
  std::vector<uint8_t> frame;
  Put32(&frame, static_cast<uint32_t>(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// Reads frames until the reply with `sequence` (kind 2); its fields after
// the result, which must be 0.
std::vector<uint32_t> Reply(int fd, uint32_t sequence) {
  for (;;) {
    uint8_t length[4];
    if (recv(fd, length, 4, MSG_WAITALL) != 4) return {};
    const uint32_t size = length[0] | length[1] << 8 | length[2] << 16 | static_cast<uint32_t>(length[3]) << 24;
    std::vector<uint8_t> body(size);
    if (recv(fd, body.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size)) return {};
    auto at = [&](size_t offset) {
      return body[offset] | body[offset + 1] << 8 | body[offset + 2] << 16 | static_cast<uint32_t>(body[offset + 3]) << 24;
    };
    if (body[0] != 2 || at(1) != sequence) continue;  // a message
    std::vector<uint32_t> fields;
    for (size_t offset = 5; offset + 4 <= body.size(); offset += 4) fields.push_back(at(offset));
    return fields;
  }
}

class TelephonydLongWaitTest : public testsupport::SystemRootTest {};

TEST_F(TelephonydLongWaitTest, AnApplicationThatStopsReadingIsDroppedAndTheOthersAreServed) {
  DWORD id = 0;
  ASSERT_EQ(lineAddProvider("test_provider.tsp", nullptr, &id), 0);
  testsupport::TelephonyDaemon daemon;
  testsupport::ProgramOptions options;
  options.environment["TEST_PROVIDER_CHATTER"] = "1";
  ASSERT_TRUE(daemon.Start({}, options));

  const int stalled = telephony::ConnectTelephonySocket();
  ASSERT_GE(stalled, 0);
  const int small = 4096;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  std::vector<uint8_t> init = Request(1, {1}, "stalled");
  ASSERT_EQ(send(stalled, init.data(), init.size(), 0), static_cast<ssize_t>(init.size()));
  const std::vector<uint32_t> app = Reply(stalled, 1);
  ASSERT_EQ(app.size(), 4u);
  ASSERT_EQ(app[0], 0u) << "initialised";
  // Open line 0 as owner: application, device, handle wanted, version, instance (64 bits), privileges.
  std::vector<uint8_t> open = Request(2, {5, app[1], 0, 1, 0x00020000, 0, 0, LINECALLPRIVILEGE_OWNER});
  ASSERT_EQ(send(stalled, open.data(), open.size(), 0), static_cast<ssize_t>(open.size()));
  ASSERT_EQ(Reply(stalled, 2).at(0), 0u) << "opened";

  // From now on it reads nothing; another application is served meanwhile.
  ::setenv("ZENTAVRIX_TELEPHONY", "server", 1);
  HLINEAPP good = 0;
  DWORD devices = 0;
  DWORD version = TAPI_CURRENT_VERSION;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  ASSERT_EQ(lineInitializeExA(&good, nullptr, nullptr, "good", &devices, &version, &params), 0);
  telephony::TelephonyStatus status;
  const auto start = std::chrono::steady_clock::now();
  DWORD attached = 2;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15) && attached == 2) {
    ASSERT_EQ(telephony::GetTelephonyStatus(&status), 0);
    attached = status.applications;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(attached, 1u) << "the stalled application was dropped";
  // What it was sent before ends, and then its connection.
  char buffer[65536];
  ssize_t got = 0;
  size_t total = 0;
  pollfd readable{stalled, POLLIN, 0};
  while (poll(&readable, 1, 5000) > 0 && (got = recv(stalled, buffer, sizeof(buffer), 0)) > 0) total += static_cast<size_t>(got);
  EXPECT_EQ(got, 0) << "closed after " << total << " bytes";
  close(stalled);
  EXPECT_EQ(lineShutdown(good), 0);
  ::unsetenv("ZENTAVRIX_TELEPHONY");
  const testsupport::ProgramResult stopped = daemon.Stop();
  EXPECT_EQ(stopped.exitCode, 0);
  EXPECT_NE(stopped.out.find("does not read its messages"), std::string::npos) << stopped.out;
}

}  // namespace
