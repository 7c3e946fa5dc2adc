// brackwen itself under a notify socket of the test's own: ready only once
// it listens, refused certificates, the TLS suites it offers, and a flood
// of idle connections past its descriptor limit.
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "notify_socket.h"
#include "platform/net/loopback.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "service/network/test_site.h"
#include "service/network/xml_wire_client.h"
#include "service/records/server_configuration_store.h"
#include "service/security/security_settings.h"
#include "support/interactive_process.h"
#include "support/open_descriptors.h"
#include "support/run_program.h"
#include "support/sanitizer_reports.h"
#include "telephony/runtime_fixture.h"

namespace {

using namespace std::chrono_literals;
using hosttest::kStartReports;
using hosttest::NotifySocket;
using testsupport::BuiltProgram;
using wiretest::OfType;
using wiretest::TlsIdentity;
using wiretest::WireRecord;
using wiretest::XmlWireClient;

class BrackwenListeningTest : public TelephonyTest {
 protected:
  // Members are initialised before SetUp runs, so m_notify is already bound at m_socketPath when
  // NOTIFY_SOCKET is exported; every brackwen started afterwards inherits the variable and reports
  // there.
  void SetUp() override {
    AddProvider("test_provider_unhold.tsp");
    ::setenv("NOTIFY_SOCKET", m_socketPath.c_str(), 1);
    // Tests later write values under this key (ServerKeyFile, FirstMessageSeconds) through the
    // registry store.
    ASSERT_EQ(m_registry.CreateKeyPath(CSecuritySettings::kSecurityKey), platform::kErrorSuccess);
    // With port "0" the port is not fixed here; StartService reads the actual port back from the
    // service's "Server Running on" line.
    Listen("0");
  }

  // Writes address and port into the stored configuration while holding the store's lock; each
  // call replaces the previous binding, which lets the first test switch between the taken port
  // and "0" from case to case. ASSERT_TRUE here ends only this helper, not the calling test.
  void Listen(const std::string& port) {
    CServerConfigurationStore store;
    auto lock = store.lock();
    store.configuration().SocketBindingAddress.set("127.0.0.1");
    store.configuration().SocketBindingPort.set(port);
    ASSERT_TRUE(store.SaveConfiguration());
  }

  // Starts brackwen as the service manager would and waits until it reports
  // itself running; the port it listens on.
  uint16_t StartService() {
    // Failures here are EXPECTs so the helper still returns; an empty running line makes it return
    // 0, which every caller rejects with ASSERT_NE.
    EXPECT_TRUE(m_service.Start(BuiltProgram("brackwen"), {}));
    const std::string running = m_service.WaitForLine("Server Running on: 127.0.0.1:", 20s);
    EXPECT_FALSE(running.empty());
    std::vector<std::string> reports;
    // Reads exactly as many datagrams as kStartReports holds, up to 20 s each; the last expected
    // one carries READY=1, so a service that never gets ready fails here.
    for (std::size_t i = 0; i < kStartReports.size(); ++i) reports.push_back(m_notify.Next(20s));
    EXPECT_EQ(reports, kStartReports);
    return running.empty() ? 0 : static_cast<uint16_t>(std::stoi(running.substr(running.rfind(':') + 1)));
  }

  // A client that the service answers: a keep-alive gets its response.
  static bool Served(XmlWireClient& client) {
    // False when the send fails or no keep-alive response arrives within 5 s; this is how a
    // refused or closed connection shows up to the TLS tests.
    return client.Send(WireRecord("CKeepAliveRequestInfo", {})) &&
           client.WaitFor(OfType("CKeepAliveResponseInfo"), 5s).has_value();
  }

  // Opens a new connection each call and presents the named client certificate from the test site;
  // the result of StartTls is not checked, only the keep-alive round trip decides.
  bool ServedWithTls(uint16_t port, const std::string& name) {
    XmlWireClient client;
    if (!client.Connect(port)) return false;
    const CCertificateFiles files = m_site.Files(name);
    // With TLS 1.3 the client's side may finish before the service has
    // judged its certificate: only the answer tells.
    client.StartTls({m_site.CaFile(), files.certificateFile, files.keyFile});
    return Served(client);
  }

  testsupport::ProgramResult Certs(const std::vector<std::string>& args) {
    return testsupport::RunProgram(BuiltProgram("kestavon-certs"), args);
  }

  // Declared before m_notify so the path is set when m_notify's constructor binds the socket
  // there.
  std::filesystem::path m_socketPath = m_root.path() / "notify";
  NotifySocket m_notify{m_socketPath};
  platform::RegistryStore m_registry;
  TestSite m_site{m_root.path()};
  testsupport::InteractiveProcess m_service;
};

TEST_F(BrackwenListeningTest, WithoutItsPortOrATlsFileItIsNeverReadyAndEndsWithTheReason) {
  // Holds a loopback port for the whole test, so a service told to listen on it cannot bind.
  nettest::RawListener taken;
  const std::string missingKey = (m_root.path() / "missing-key.pem").string();
  struct Case {
    const char* name;
    bool takePort;
    bool tls;
    std::string reason;
  };
  // The port case's reason ends at ": " because the system's error text follows; find matches only
  // this prefix.
  const Case cases[] = {
      {"its port is taken", true, false,
       "Failed to start server: cannot listen on 127.0.0.1:" + std::to_string(taken.port()) + ": "},
      {"the TLS key is missing", false, true, "Failed to start server: TLS: cannot use the key " + missingKey},
  };
  ASSERT_TRUE(m_site.ok()) << m_site.problem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The TLS case goes back to "0" so that only the missing key stops the start.
    Listen(c.takePort ? std::to_string(taken.port()) : "0");
    ASSERT_TRUE(m_site.WriteSettings(c.tls));
    if (c.tls) {
      // A store of its own: the service has written the registry since.
      ASSERT_EQ(platform::RegistryStore().SetString(CSecuritySettings::kSecurityKey, "ServerKeyFile", missingKey),
                platform::kErrorSuccess);
    }
    testsupport::ProgramOptions options;
    options.timeout = 30s;
    const testsupport::ProgramResult service = testsupport::RunProgram(BuiltProgram("brackwen"), {}, options);
    EXPECT_EQ(service.exitCode, 1) << testing::PrintToString(service);
    EXPECT_NE(service.out.find(c.reason), std::string::npos) << service.out;
    std::vector<std::string> reports;
    // The first report is awaited up to 2 s, each later one up to 500 ms; the first empty result
    // ends the list.
    for (std::string report = m_notify.Next(2s); !report.empty(); report = m_notify.Next(500ms)) {
      reports.push_back(report);
    }
    // Two start-pending reports, then a stopped status with exit code 60000 and the reason;
    // rfind(..., 0) == 0 checks the third is a prefix match, and no report may carry READY=1.
    ASSERT_EQ(reports.size(), 3u) << testing::PrintToString(reports);
    EXPECT_EQ(reports[0], kStartReports[0]);
    EXPECT_EQ(reports[1], kStartReports[1]);
    EXPECT_EQ(reports[2].rfind("STATUS=SERVICE_STOPPED, exit code 60000: " + c.reason, 0), 0u) << reports[2];
    for (const std::string& report : reports) EXPECT_EQ(report.find("READY=1"), std::string::npos);

    // By hand the operator reads the reason on the terminal, and gets no console.
    testsupport::ProgramOptions byHand;
    // This run gets no notify socket, as when started from a terminal with /a.
    byHand.environment["NOTIFY_SOCKET"] = std::nullopt;
    byHand.input = "show standbydetection\n";
    // The console command on standard input must stay unanswered, since the start fails before any
    // console runs.
    const testsupport::ProgramResult application = testsupport::RunProgram(BuiltProgram("brackwen"), {"/a"}, byHand);
    EXPECT_EQ(application.exitCode, 1) << testing::PrintToString(application);
    EXPECT_NE(application.err.find("brackwen: " + c.reason), std::string::npos) << application.err;
    EXPECT_EQ(application.out.find("standbydetection: "), std::string::npos);
  }
}

TEST_F(BrackwenListeningTest, RevokedCertificatesAreRefusedAndARevocationTakesEffectOnSighup) {
  ASSERT_TRUE(m_site.ok()) << m_site.problem();
  ASSERT_TRUE(m_site.WriteSettings(true));
  const std::string dir = m_site.Site().string();
  // Revokes the admin certificate before the service starts; crl.pem must then exist for the
  // service to load it.
  const testsupport::ProgramResult revoked = Certs({"revoke", "--dir", dir, "--name", "admin"});
  ASSERT_EQ(revoked.exitCode, 0) << testing::PrintToString(revoked);
  ASSERT_TRUE(std::filesystem::exists(m_site.Site() / "crl.pem"));

  const uint16_t port = StartService();
  ASSERT_NE(port, 0);
  // The same CA signs both; only the revocation list tells the agent, which is served, from the
  // admin, which is refused.
  EXPECT_TRUE(ServedWithTls(port, "agent"));
  EXPECT_FALSE(ServedWithTls(port, "admin"));
  EXPECT_FALSE(m_service.WaitForLine("certificate revoked", 10s).empty());

  // Withdrawn while the service runs: once the service reloads, the
  // connected agent is cut off and a new connection refused; a new
  // certificate for the administrator is served (the list names
  // certificates, not people).
  XmlWireClient connected;
  ASSERT_TRUE(connected.Connect(port));
  const CCertificateFiles agent = m_site.Files("agent");
  connected.StartTls({m_site.CaFile(), agent.certificateFile, agent.keyFile});
  ASSERT_TRUE(Served(connected));
  // Both changes are made while the service runs; neither takes effect until the SIGHUP below.
  const testsupport::ProgramResult again = Certs({"revoke", "--dir", dir, "--name", "agent"});
  ASSERT_EQ(again.exitCode, 0) << testing::PrintToString(again);
  const testsupport::ProgramResult renewed =
      Certs({"make-client-cert", "--dir", dir, "--name", "admin", "--role", "administrator", "--force"});
  ASSERT_EQ(renewed.exitCode, 0) << testing::PrintToString(renewed);
  ASSERT_EQ(::kill(m_service.pid(), SIGHUP), 0);
  // Waiting for the reload line first keeps the following checks from racing the reload.
  ASSERT_FALSE(m_service.WaitForLine("TLS reloaded", 10s).empty());
  // The agent connection made before the reload is closed by the service.
  EXPECT_TRUE(connected.WaitClosed());
  EXPECT_FALSE(ServedWithTls(port, "agent"));
  EXPECT_TRUE(ServedWithTls(port, "admin"));
  EXPECT_EQ(m_service.Terminate(), 0);
}

TEST_F(BrackwenListeningTest, Tls12OffersOnlyForwardSecretAeadSuitesInTheServicesOrder) {
  ASSERT_TRUE(m_site.ok()) << m_site.problem();
  ASSERT_TRUE(m_site.WriteSettings(true));
  const uint16_t port = StartService();
  ASSERT_NE(port, 0);
  const CCertificateFiles agent = m_site.Files("agent");
  struct Case {
    const char* offered;
    const char* chosen;  // empty: the handshake is refused
  };
  // CBC suites are refused even though they are ECDHE; in the last case the client lists GCM
  // before CHACHA20 and the service still picks CHACHA20, so its own order wins over the client's.
  const Case cases[] = {
      {"ECDHE-ECDSA-AES128-SHA256", ""},
      {"ECDHE-ECDSA-AES256-SHA", ""},
      {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256"},
      {"ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305",
       "ECDHE-ECDSA-CHACHA20-POLY1305"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    testsupport::ProgramOptions options;
    options.timeout = 20s;
    // Runs the system's OpenSSL s_client limited to TLS 1.2 and the offered cipher list, with the
    // agent's certificate.
    const testsupport::ProgramResult client = testsupport::RunProgram(
        "/usr/bin/openssl",
        {"s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-tls1_2", "-cipher", c.offered, "-CAfile",
         m_site.CaFile(), "-cert", agent.certificateFile, "-key", agent.keyFile},
        options);
    // The trailing newline makes the match cover the whole suite name, e.g. "Cipher is
    // ECDHE-ECDSA-AES128-GCM-SHA256\n".
    const std::string chosen = std::string("Cipher is ") + c.chosen + "\n";
    if (*c.chosen == '\0') {
      EXPECT_NE(client.exitCode, 0) << testing::PrintToString(client);
      // A refused handshake must print no ECDHE suite as chosen.
      EXPECT_EQ(client.out.find("Cipher is ECDHE"), std::string::npos) << client.out;
    } else {
      EXPECT_NE(client.out.find(chosen), std::string::npos) << testing::PrintToString(client);
    }
  }
  EXPECT_EQ(m_service.Terminate(), 0);
}

TEST_F(BrackwenListeningTest, AFloodOfIdleConnectionsPastItsDescriptorLimitLeavesItServingNewClients) {
  if (testsupport::kSanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  // Quiet connections give way after a second when their place is needed.
  ASSERT_EQ(m_registry.SetDword(CSecuritySettings::kSecurityKey, "FirstMessageSeconds", 1), platform::kErrorSuccess);
  const uint16_t port = StartService();
  ASSERT_NE(port, 0);
  constexpr std::size_t kFlood = 300;
  // The test itself must hold 300 sockets plus its own; at least 400 of the 500 asked for must be
  // granted.
  ASSERT_GE(nettest::RaiseOpenFileLimit(kFlood + 200), kFlood + 100);
  // Room for a few clients beyond what the service holds now.
  rlimit tight{};
  // Reads the service's current limits first so that only the soft limit changes and rlim_max is
  // written back as it was.
  ASSERT_EQ(::prlimit(m_service.pid(), RLIMIT_NOFILE, nullptr, &tight), 0);
  // E.g. 40 descriptors open gives a soft limit of 56, far below the 300 connections that follow.
  tight.rlim_cur = testsupport::OpenDescriptorsOf(m_service.pid()) + 16;
  ASSERT_EQ(::prlimit(m_service.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

  std::vector<nettest::RawClient> flood(kFlood);
  // These clients only connect and never send, so they stay silent.
  for (auto& client : flood) ASSERT_TRUE(client.Connect(port));
  // While the flood holds on, a real client gets in: the silent ones give
  // way.
  const auto servedSoon = [&] {
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < giveUp) {
      XmlWireClient client;
      if (client.Connect(port) && Served(client)) return true;
    }
    return false;
  };
  EXPECT_TRUE(servedSoon());
  EXPECT_FALSE(m_service.WaitForLine("(out of descriptors)", 10s).empty());
  // The flood ends: new clients are served at once.
  flood.clear();
  EXPECT_TRUE(servedSoon());
  // One report for the burst, then its count.
  EXPECT_FALSE(m_service.WaitForLine("Clients refused: ", 20s).empty());
  const auto& lines = m_service.lines();
  // "Clients refused: " does not contain "Client refused: ", so the summary line is not counted;
  // exactly one per-client refusal line for out of descriptors may appear over the whole run.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("Client refused: ") != std::string::npos &&
                                   line.find("(out of descriptors)") != std::string::npos;
                          }),
            1);
  EXPECT_EQ(m_service.Terminate(), 0);
}

}  // namespace
