#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// One request as the server read it.
struct HttpRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string head;  // request line and header lines as received, CR LF kept

  // The value of header `name` (any case); empty when absent.
  std::string Header(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string body;
};

// A small HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients. It serves
// one connection at a time on its own thread, answers every request with
// what the handler returns (then closes the connection) and records each
// request. Requests larger than 1 MiB are cut off and answered with 413.
class HttpTestServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Listens on an ephemeral port and starts serving; the handler runs on the
  // server's thread. Throws when the port cannot be opened.
  explicit HttpTestServer(Handler handler);
  // Stops the thread promptly, also in the middle of a request.
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t port() const { return m_port; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path) const;

  // Requests received so far, in order; a request is here before its
  // answer is sent.
  std::vector<HttpRequest> Requests() const;
  // Waits until `count` requests have been received; false on timeout.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void Serve();
  void ServeConnection(int connection);
  // Reads into `buffer` until `complete` holds; false when the peer closes,
  // the server stops or the size bound is reached first.
  bool ReadUntil(int connection, std::string& buffer, const std::function<bool()>& complete);

  Handler m_handler;
  int m_listener = -1;
  int m_stopEvent = -1;  // eventfd raised by the destructor
  uint16_t m_port = 0;
  mutable std::mutex m_mutex;  // guards m_requests
  mutable std::condition_variable m_answered;
  std::vector<HttpRequest> m_requests;
  std::thread m_thread;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
uint16_t UnusedLoopbackPort();

}  // namespace testsupport
