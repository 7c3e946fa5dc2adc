/*
 * Exercises the cloud-push dialing path against a local HTTP test server. A query service returns
 * the user's registration identifier, and then the push service gets a JSON body whose message
 * carries the number and PIN. CloudPushTest creates the provider key, points PushSendURL at the
 * same server and loads the settings from it, so every leg stays on loopback. Answer routes each
 * request by target to the query text or a push handler, and SetAnswers swaps these under a mutex
 * because the server thread reads them. Tests check exact bytes sent, status text, request counts,
 * the trace, timeouts, response bounds and TLS verification.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <jansson.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/trace_log.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "provider/cloud_push_messaging.h"
#include "provider/cloud_push_sender.h"
#include "provider/cloud_push_settings.h"
#include "provider/line_configuration.h"
#include "support/http_test_server.h"
#include "support/run_program.h"
#include "support/temp_root.h"
#include "support/trace_capture.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

// A push service that answers as the real one does for well-formed bodies:
// it parses the JSON and accepts it only when it is valid.
HttpResponse JudgePushBody(const HttpRequest& request) {
  json_error_t error;
  // json_loads returns null on any parse error, which becomes a 400 so a malformed body makes the
  // call fail; a parsed document is freed at once because only its validity matters.
  json_t* document = json_loads(request.body.c_str(), 0, &error);
  if (document == nullptr) return {400, "Error=InvalidJSON"};
  json_decref(document);
  return {200, R"({"multicast_id":1,"success":1,"failure":0})"};
}

// Members are destroyed in reverse order of declaration, so the answers, the mutex and the trace
// that the server callback reaches are built before m_server and outlive it.
class CloudPushTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    // The provider key must exist before any value is written under it, and the settings are
    // loaded only after PushSendURL is aimed at this server's /gcm/send, so the push leg never
    // leaves loopback.
    ASSERT_EQ(m_store.CreateKeyPath(ProviderKeyPath()), platform::kErrorSuccess);
    SetProviderValue("PushSendURL", m_server.Url("/gcm/send"));
    m_settings = LoadCloudPushSettings();
  }
  // An ASSERT in a void helper returns only from the helper, so a failed write makes the test fail
  // but does not stop the calling test body.
  void SetProviderValue(const std::string& name, const std::string& value) {
    ASSERT_EQ(m_store.SetString(ProviderKeyPath(), name, value), platform::kErrorSuccess);
  }
  void SetProviderValue(const std::string& name, uint32_t value) {
    ASSERT_EQ(m_store.SetDword(ProviderKeyPath(), name, value), platform::kErrorSuccess);
  }

  std::string Trace() const { return m_trace.Trace(); }

  // gcm_makecall as the line binds it to this test's query service.
  bool MakeCall(std::ostream& status, const std::string& pin = "1234",
                const std::string& number = "0301234567", int timeToLive = 20) {
    // The fixed user identifier 4917055512 is what the expected query bodies and the trace check
    // look for.
    return gcm_makecall(timeToLive, status, "4917055512", pin, number, m_server.Url("/query.php"),
                        m_settings);
  }

  HttpResponse Answer(const HttpRequest& request) {
    std::lock_guard lock(m_answerMutex);
    // Every target other than /gcm/send gets the query answer with status 200, so default and
    // custom query paths both land here; with no push handler the body is judged as JSON.
    if (request.target == "/gcm/send") return m_pushAnswer ? m_pushAnswer(request) : JudgePushBody(request);
    return {200, m_queryAnswer};
  }
  // Calling with only a query answer clears the push handler, so the push leg goes back to
  // JudgePushBody.
  void SetAnswers(std::string query, testsupport::HttpTestServer::Handler push = nullptr) {
    std::lock_guard lock(m_answerMutex);
    m_queryAnswer = std::move(query);
    m_pushAnswer = std::move(push);
  }

  testsupport::TraceCapture m_trace;  // first in, last out: outlives the server thread
  platform::RegistryStore m_store;
  std::mutex m_answerMutex;  // the server's thread reads the answers
  // Default registration identifier that the exact expected bodies quote.
  std::string m_queryAnswer = "REG-ID-1";
  testsupport::HttpTestServer::Handler m_pushAnswer;
  testsupport::HttpTestServer m_server{[this](const HttpRequest& request) { return Answer(request); }};
  // A loaded copy of the provider settings; tests that change a registry value must reload it, or
  // edit its fields directly to aim at other ports.
  CloudPushSettings m_settings;
};

// The form part "userid" as libcurl frames it, whatever the boundary.
std::string UseridPart(const std::string& value) {
  // Tests compare it inside an exact body or as a substring, so the CRLF placement must match what
  // libcurl writes.
  return "Content-Disposition: form-data; name=\"userid\"\r\n\r\n" + value + "\r\n";
}

TEST_F(CloudPushTest, LineSenderQueriesTheUsersDigitsThenPushesTheExactBodyAndHeaders) {
  LineConfiguration configuration(0);
  configuration.setUserPIN("1234");
  // The user identifier holds a plus, spaces, parentheses and dashes, yet the query body below
  // expects only its digits 4917055512, so the sender strips everything else.
  configuration.setPushSettings({"+49 (170) 555-12", m_server.Url("/query.php"), 20});
  const auto sender = CreateCloudPushSender();
  ASSERT_NE(sender, nullptr);

  EXPECT_TRUE(sender->SendPush(configuration, "0301234567"));

  const std::vector<HttpRequest> requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const HttpRequest& query = requests[0];
  EXPECT_EQ(query.method, "POST");
  EXPECT_EQ(query.target, "/query.php");
  EXPECT_THAT(query.Header("Content-Type"), StartsWith("multipart/form-data; boundary="));
  // The boundary is read back from the header so the whole multipart body can be rebuilt exactly,
  // whatever boundary libcurl chose.
  const std::string boundary =
      query.Header("Content-Type").substr(std::string("multipart/form-data; boundary=").size());
  EXPECT_EQ(query.body, "--" + boundary + "\r\n" + UseridPart("4917055512") + "--" + boundary + "--\r\n");

  const HttpRequest& push = requests[1];
  EXPECT_EQ(push.method, "POST");
  EXPECT_EQ(push.target, "/gcm/send");
  // Matching against the raw head with CRLF on both sides requires each header to be a whole line
  // with no space after the colon.
  EXPECT_THAT(push.head, HasSubstr(std::string("\r\nAuthorization:key=") + kDefaultPushServerKey + "\r\n"));
  EXPECT_THAT(push.head, HasSubstr("\r\nContent-Type:application/json\r\n"));
  // Compared byte for byte, including the spaces inside the brackets and after "message":; the
  // time-to-live of 20 comes from the push settings.
  EXPECT_EQ(push.body, R"({"registration_ids":[ "REG-ID-1" ], "time_to_live":20, "data":{"message": )"
                       R"("Action=MakeCall||PhoneNumber=0301234567||PIN=1234||"}})");
  EXPECT_THAT(Trace(), HasSubstr("gcm_makecall() successful"));
}

// What the services said is what a failed dial tells the user: one line.
TEST_F(CloudPushTest, LineSenderKeepsTheServicesVerdictAsOneLine) {
  // The verdict holds a CRLF and a trailing LF; the status must be one line, the CRLF becoming one
  // space and the trailing break dropped.
  SetAnswers("REG-ID-1", [](const HttpRequest&) {
    return HttpResponse{200, "{\"success\":0,\r\n\"error\":\"x\"}\n"};
  });
  LineConfiguration configuration(0);
  configuration.setPushSettings({"77", m_server.Url("/query.php"), 20});
  const auto sender = CreateCloudPushSender();

  EXPECT_FALSE(sender->SendPush(configuration, "123"));
  EXPECT_EQ(sender->LastStatus(), R"(Connection failed: {"success":0, "error":"x"})");

  // A 5000-byte verdict is cut to 178 characters plus three dots, so with the 19-character
  // "Connection failed: " prefix the status is exactly 200 characters.
  SetAnswers("REG-ID-1", [](const HttpRequest&) { return HttpResponse{200, std::string(5000, 'x')}; });
  EXPECT_FALSE(sender->SendPush(configuration, "123"));
  EXPECT_EQ(sender->LastStatus(), "Connection failed: " + std::string(178, 'x') + "...")
      << "a long answer is cut";
}

TEST_F(CloudPushTest, EmptyQueryPathAsksTheProviderDefaultQueryAddress) {
  SetProviderValue("DefaultQueryPath", m_server.Url("/default/query.php"));
  LineConfiguration configuration(0);
  // An empty query path makes the sender use the provider's DefaultQueryPath, written just above
  // after SetUp loaded m_settings, so the sender must read that value itself.
  configuration.setPushSettings({"77", "", 20});

  EXPECT_TRUE(CreateCloudPushSender()->SendPush(configuration, "123"));

  const std::vector<HttpRequest> requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/default/query.php");
  EXPECT_THAT(requests[0].body, HasSubstr(UseridPart("77")));
}

TEST_F(CloudPushTest, ServerKeyComesFromTheProviderKey) {
  SetProviderValue("PushServerKey", "operator-key_0123456789");
  // m_settings is a copy, so it has to be reloaded after the registry write for MakeCall to send
  // the new key.
  m_settings = LoadCloudPushSettings();
  std::ostringstream status;

  EXPECT_TRUE(MakeCall(status));

  const std::vector<HttpRequest> requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].head, HasSubstr("\r\nAuthorization:key=operator-key_0123456789\r\n"));
}

TEST(CloudPushSettingsTest, AbsentValuesGiveTheBuiltInDefaults) {
  testsupport::TempRoot root;
  // No provider values are written here, so every field must come from its built-in default: peer
  // verification on and no CA file.
  const CloudPushSettings settings = LoadCloudPushSettings();
  EXPECT_EQ(settings.SendURL, kDefaultPushSendURL);
  EXPECT_EQ(settings.ServerKey, kDefaultPushServerKey);
  EXPECT_EQ(settings.ServerKey.size(), 39u);
  EXPECT_EQ(settings.DefaultQueryPath, kDefaultQueryPath);
  EXPECT_TRUE(settings.VerifyPeer);
  EXPECT_EQ(settings.CAFile, "");
}

// One row of the body table: what the query service returns, the PIN and time-to-live to dial
// with, and the exact push body expected.
struct BodyCase {
  const char* name;
  std::string registrationID;  // what the query service answers
  std::string pin;
  int timeToLive;
  std::string expectedBody;
  bool accepted;  // the server parsed the body and accepted it
};

// gtest prints a parameter through this overload, so a failure names the case instead of dumping
// the struct's bytes.
void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.name;
}

class CloudPushBodyTest : public CloudPushTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(CloudPushBodyTest, BodyCarriesTheValuesAsJsonStrings) {
  const BodyCase& c = GetParam();
  SetAnswers(c.registrationID);
  std::ostringstream status;

  // The phone number is fixed at 555 for every row; the status text is streamed on failure to show
  // why the body was refused.
  EXPECT_EQ(MakeCall(status, c.pin, "555", c.timeToLive), c.accepted) << status.str();

  const std::vector<HttpRequest> requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The push is the second request; the first is the query.
  EXPECT_EQ(requests[1].body, c.expectedBody);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloudPushBodyTest,
    ::testing::Values(
        BodyCase{
            "TimeToLiveZero", "R1", "9", 0,
            R"({"registration_ids":[ "R1" ], "time_to_live":0, "data":{"message": "Action=MakeCall||PhoneNumber=555||PIN=9||"}})",
            true},
        BodyCase{
            "EmptyRegistrationIdIsStillPushed", "", "9", 20,
            R"({"registration_ids":[ "" ], "time_to_live":20, "data":{"message": "Action=MakeCall||PhoneNumber=555||PIN=9||"}})",
            true},
        BodyCase{
            "QuoteAndBackslashInPinStayInsideTheString", "R1", "1\"2\\3", 20,
            R"({"registration_ids":[ "R1" ], "time_to_live":20, "data":{"message": "Action=MakeCall||PhoneNumber=555||PIN=1\"2\\3||"}})",
            true},
        BodyCase{
            "RegistrationIdCannotAddFields", "R1\" ], \"dry_run\":true, \"x\":[ \"", "9", 20,
            R"({"registration_ids":[ "R1\" ], \"dry_run\":true, \"x\":[ \"" ], "time_to_live":20, "data":{"message": "Action=MakeCall||PhoneNumber=555||PIN=9||"}})",
            true},
        BodyCase{"NotFoundWithLineBreakIsAnIdentifier", "User not found\n", "9", 20,
                 "{\"registration_ids\":[ \"User not found\\u000a\" ], \"time_to_live\":20, "
                 "\"data\":{\"message\": "
                 "\"Action=MakeCall||PhoneNumber=555||PIN=9||\"}}",
                 true}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// One row: the query answer, the push status and body, the Language value to store, and the
// expected result, request count and status text.
struct OutcomeCase {
  const char* name;
  std::string queryAnswer;
  int pushStatus;
  std::string pushAnswer;
  // Stored as the provider's Language DWORD; the rows give English text for 0 and German for both
  // 1 and 7.
  uint32_t language;
  bool result;
  // 1 when the call stops after the query, 2 when the push was sent as well.
  size_t requests;
  std::string status;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

class CloudPushOutcomeTest : public CloudPushTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CloudPushOutcomeTest, ResultAndStatusTextFollowTheAnswers) {
  const OutcomeCase& c = GetParam();
  SetProviderValue("Language", c.language);
  // The lambda copies the row, so the handler holds its own values while the server thread runs
  // it.
  SetAnswers(c.queryAnswer, [c](const HttpRequest&) { return HttpResponse{c.pushStatus, c.pushAnswer}; });
  std::ostringstream status;

  EXPECT_EQ(MakeCall(status), c.result);

  EXPECT_EQ(status.str(), c.status);
  EXPECT_EQ(m_server.Requests().size(), c.requests);
}

// A query answer of User not found ends the call before any push with its own message; an HTTP
// error and a success of 0 both give Connection failed: followed by the push answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloudPushOutcomeTest,
    ::testing::Values(OutcomeCase{"Accepted", "R1", 200, R"({"success":1})", 0, true, 2,
                                  "Message sent successfully!\n"},
                      OutcomeCase{"AcceptedGerman", "R1", 200, R"({"success":1})", 1, true, 2,
                                  "Nachricht erfolgreich gesendet!\n"},
                      OutcomeCase{"UserNotFound", "User not found", 200, R"({"success":1})", 0, false, 1,
                                  "Requested cloud-ID not found!\n"},
                      OutcomeCase{"UserNotFoundGerman", "User not found", 200, R"({"success":1})", 7, false,
                                  1, "Die angegebene Cloud-ID wurde nicht gefunden!\n"},
                      OutcomeCase{"PushRefused", "R1", 200, R"({"success":0,"failure":1})", 0, false, 2,
                                  "Connection failed: {\"success\":0,\"failure\":1}\n"},
                      OutcomeCase{"PushHttpError", "R1", 401, "Unauthorized", 0, false, 2,
                                  "Connection failed: Unauthorized\n"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(CloudPushTest, UnreachableQueryServiceFailsBeforeAnyPush) {
  std::ostringstream status;
  // Nothing answers on this port, so connecting fails with CURLE_COULDNT_CONNECT and the expected
  // text uses libcurl's own message for that code.
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/q";

  EXPECT_FALSE(gcm_makecall(20, status, "1", "1234", "555", unreachable, m_settings));

  EXPECT_EQ(status.str(), std::string("Error while getting GCM-RegistrationID: ") +
                              curl_easy_strerror(CURLE_COULDNT_CONNECT));
  // The query failed, so the test server must have seen no request at all.
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(CloudPushTest, UnreachablePushServiceFailsWithTheLibraryError) {
  // Only the push leg is aimed at the closed port, so the query still reaches the test server
  // once; the push error puts a line break after its prefix, unlike the query error.
  m_settings.SendURL = "http://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/gcm/send";
  std::ostringstream status;

  EXPECT_FALSE(MakeCall(status));

  EXPECT_EQ(status.str(),
            std::string("Error sending Push Notification: \n") + curl_easy_strerror(CURLE_COULDNT_CONNECT));
  EXPECT_EQ(m_server.Requests().size(), 1u);
}

TEST_F(CloudPushTest, PushServiceThatNeverAnswersFailsAfterTheRequestTimeout) {
  // A listening socket that is never accepted: the connection completes in
  // the kernel and the request then waits for an answer that never comes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The zeroed address has port 0, so bind lets the system pick a port, which getsockname then
  // reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A backlog of 4 lets the kernel complete the handshake without accept ever being called.
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  m_settings.SendURL = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/gcm/send";
  // A one-second timeout keeps the test short; the failure must be CURLE_OPERATION_TIMEDOUT, not a
  // connect error.
  m_settings.RequestTimeoutSeconds = 1;
  std::ostringstream status;

  EXPECT_FALSE(MakeCall(status));
  // The listener is closed only after the call returns, so the connection stays pending for the
  // whole wait.
  close(listener);

  EXPECT_EQ(status.str(), std::string("Error sending Push Notification: \n") +
                              curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

TEST_F(CloudPushTest, AnswersBeyondTheBoundFailThePushAndAreTraced) {
  // kMaxResponseSize bounds each response: a reply exactly that long is accepted, one byte more
  // fails with the too-long message.
  constexpr size_t kBound = CGoogleCloudMessaging::kMaxResponseSize;
  const std::string tooLong = "answer longer than " + std::to_string(kBound) + " bytes";
  const std::string accepted = R"({"success":1})";
  // The last row pads the 13-byte accepted verdict with kBound spaces, making it kBound + 13
  // bytes, over the bound although its JSON is valid.
  const struct {
    const char* name;
    std::string queryAnswer;
    std::string pushAnswer;
    bool result;
    size_t requests;
    std::string status;
  } cases[] = {
      {"identifier at the bound", std::string(kBound, 'R'), accepted, true, 2,
       "Message sent successfully!\n"},
      {"identifier past the bound", std::string(kBound + 1, 'R'), accepted, false, 1,
       "Error while getting GCM-RegistrationID: " + tooLong},
      {"push verdict past the bound", "R1", accepted + std::string(kBound, ' '), false, 2,
       "Error sending Push Notification: \n" + tooLong},
  };
  // Requests pile up on the shared server across rows, so each row counts only those made since it
  // began.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = m_server.Requests().size();
    // The handler refers to the row, which lives in cases for the whole loop.
    SetAnswers(c.queryAnswer, [&c](const HttpRequest&) { return HttpResponse{200, c.pushAnswer}; });
    std::ostringstream status;

    EXPECT_EQ(MakeCall(status), c.result);

    EXPECT_EQ(status.str(), c.status);
    EXPECT_EQ(m_server.Requests().size() - before, c.requests);
    // Only failing rows produce the too-long message, and it must reach the trace as well as the
    // status.
    if (!c.result) {
      EXPECT_THAT(Trace(), HasSubstr(tooLong));
    }
  }
}

TEST_F(CloudPushTest, SecondPushStartsWithAnEmptyResponseBuffer) {
  // The first call fails on a non-JSON push answer; the second call succeeding shows the text
  // refused does not carry over into the next reply.
  SetAnswers("REG-A", [](const HttpRequest&) { return HttpResponse{200, "refused"}; });
  std::ostringstream first;
  ASSERT_FALSE(MakeCall(first));
  SetAnswers("REG-B");
  std::ostringstream second;

  EXPECT_TRUE(MakeCall(second));

  const std::vector<HttpRequest> requests = m_server.Requests();
  // Query and push for each call make four requests; index 3 is the second push.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_THAT(requests[3].body, HasSubstr(R"("registration_ids":[ "REG-B" ])"));
  EXPECT_EQ(second.str(), "Message sent successfully!\n");
}

TEST_F(CloudPushTest, TraceShowsThePushBodyWithThePinMasked) {
  std::ostringstream status;
  // The PIN holds the field separator |, so the mask must replace the whole value, not stop at the
  // first bar.
  ASSERT_TRUE(MakeCall(status, "86|42"));

  const std::string trace = Trace();
  EXPECT_THAT(trace,
              HasSubstr(R"(postData: {"registration_ids":[ "REG-ID-1" ], "time_to_live":20, )"
                        R"("data":{"message": "Action=MakeCall||PhoneNumber=0301234567||PIN=****||"}})"));
  // The clear PIN must appear nowhere in the trace.
  EXPECT_THAT(trace, Not(HasSubstr("86|42")));
  // Unlike the PIN, the user identifier is traced in clear.
  EXPECT_THAT(trace, HasSubstr("gcm_userid: 4917055512"));
}

// An HTTPS push service with a certificate made for this test: python3's
// server in a child process, answering every post with an accepted push.
class SelfSignedPushService {
 public:
  // All three files live in the given folder; nothing is created until Start.
  explicit SelfSignedPushService(const std::filesystem::path& folder)
      : m_cert(folder / "cert.pem"), m_key(folder / "key.pem"), m_portFile(folder / "port") {}

  // False (with the reason in `error`) when the certificate or the server
  // could not be made ready.
  bool Start(std::string* error) {
    const testsupport::ProgramResult made = testsupport::RunProgram(
        "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", m_key.string(), "-out", m_cert.string(), "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (made.exitCode != 0) {
      *error = "openssl: " + made.err;
      return false;
    }
    // The script writes its chosen port to a .tmp file and renames it, so the reader below never
    // sees a partial number.
    if (!m_server.Start("python3", {"-c", kServer, m_cert.string(), m_key.string(), m_portFile.string()})) {
      *error = "python3 could not be started";
      return false;
    }
    // Polls every 20 ms for up to 20 s; the read fails while the file is absent, so the loop waits
    // for the rename.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(m_portFile);
      if (in >> m_port) return true;
      std::this_thread::sleep_for(20ms);
    }
    *error = "the HTTPS server did not report its port";
    return false;
  }

  std::string Url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/gcm/send"; }
  const std::filesystem::path& cert() const { return m_cert; }

 private:
  // Python server on a system-chosen port that drains each POST body by Content-Length and answers
  // 200 with a fixed accepted verdict, with request logging silenced.
  static constexpr const char* kServer = R"(
import http.server, os, ssl, sys
class Push(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length', '0')))
        body = b'{"success":1}'
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Push)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(sys.argv[3] + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[3] + '.tmp', sys.argv[3])
server.serve_forever()
)";

  std::filesystem::path m_cert;
  std::filesystem::path m_key;
  std::filesystem::path m_portFile;
  // Zero until Start reads the port file.
  int m_port = 0;
  testsupport::StartedProgram m_server;  // killed when the test ends
};

TEST_F(CloudPushTest, PushToAnUntrustedCertificateIsRefusedUnlessTrustedOrVerificationIsOff) {
  SelfSignedPushService service(m_root.path());
  std::string error;
  ASSERT_TRUE(service.Start(&error)) << error;

  // With default settings the self-signed certificate is not trusted, so the push fails with a
  // peer verification error.
  SetProviderValue("PushSendURL", service.Url());
  m_settings = LoadCloudPushSettings();
  std::ostringstream byDefault;
  EXPECT_FALSE(MakeCall(byDefault));
  EXPECT_EQ(byDefault.str(), std::string("Error sending Push Notification: \n") +
                                 curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));

  // Naming the certificate itself as the CA file makes the server trusted.
  SetProviderValue("PushCAFile", service.cert().string());
  m_settings = LoadCloudPushSettings();
  std::ostringstream trusted;
  EXPECT_TRUE(MakeCall(trusted)) << trusted.str();

  // The CA file is cleared first, so the last call shows that turning PushVerifyPeer off on its
  // own lets the push through.
  SetProviderValue("PushCAFile", "");
  SetProviderValue("PushVerifyPeer", 0u);
  m_settings = LoadCloudPushSettings();
  std::ostringstream unverified;
  EXPECT_TRUE(MakeCall(unverified)) << unverified.str();
}

TEST(CloudPushMaskTest, MaskCoversThePinWhateverItContains) {
  // The mask is four stars whatever the PIN holds, even empty or with ||; everything from the
  // first PIN= onward, even inside the phone number, becomes PIN=****||, and a message without
  // PIN= comes back unchanged.
  const struct {
    std::string message;
    std::string masked;
  } cases[] = {
      {MakeCallPushMessage("555", "1234"), "Action=MakeCall||PhoneNumber=555||PIN=****||"},
      {MakeCallPushMessage("555", "12||34"), "Action=MakeCall||PhoneNumber=555||PIN=****||"},
      {MakeCallPushMessage("555", ""), "Action=MakeCall||PhoneNumber=555||PIN=****||"},
      {MakeCallPushMessage("5||PIN=5", "77"), "Action=MakeCall||PhoneNumber=5||PIN=****||"},
      {"no pin here", "no pin here"},
  };
  // The message is streamed on failure to show which row broke.
  for (const auto& c : cases) EXPECT_EQ(MaskPushMessagePin(c.message), c.masked) << c.message;
}

}  // namespace
