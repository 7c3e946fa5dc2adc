/*
 * Serves HTTP/1.1 on an ephemeral loopback port for tests. The constructor binds and listens, then
 * starts a thread that accepts one connection at a time: it reads the head up to the blank line,
 * then Content-Length bytes of body, calls the handler, records the request and sends a response
 * before closing. An eventfd wakes every poll so the destructor can stop and join the thread.
 * Recorded requests are guarded by a mutex, and a condition variable wakes WaitForRequests.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

// A 1 MiB cap on both the read buffer and the declared body length.
constexpr size_t kMaxRequestBytes = 1 << 20;

std::string Lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // For "  a b \t" first is 2 and last is 4, giving substr(2, 3) = "a b".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 401:
      return "Unauthorized";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

void SendAll(int connection, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; on any error the rest of
    // the text is dropped.
    const ssize_t n = send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void SendResponse(int connection, const HttpResponse& response) {
  std::ostringstream text;
  text << "HTTP/1.1 " << response.status << ' ' << Reason(response.status) << "\r\n"
       << "Content-Type: text/plain\r\nContent-Length: " << response.body.size() << "\r\n"
       << "Connection: close\r\n\r\n"
       << response.body;
  SendAll(connection, text.str());
}

// Splits the head (request line and header lines) into `request`.
void ParseHead(const std::string& head, HttpRequest& request) {
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream requestLine(line);
  // Reads method and target split on whitespace; the HTTP version is ignored.
  requestLine >> request.method >> request.target;
  while (std::getline(lines, line)) {
    // getline splits on LF only, so a trailing CR is removed. Names are lowercased and a repeated
    // header keeps its last value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  }
}

}  // namespace

// Lookup is case-insensitive through the lowercased keys; a missing header yields an empty string.
std::string HttpRequest::Header(const std::string& name) const {
  const auto found = headers.find(Lower(name));
  return found == headers.end() ? std::string() : found->second;
}

HttpTestServer::HttpTestServer(Handler handler) : m_handler(std::move(handler)) {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  m_stopEvent = eventfd(0, EFD_CLOEXEC);
  sockaddr_in address{};
  // The port is left at 0 so the kernel picks one, which getsockname then reads back.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_listener < 0 || m_stopEvent < 0 ||
      bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listener, 16) != 0 ||
      getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor will not run after a throw, so any descriptor already opened is closed here.
    if (m_listener >= 0) close(m_listener);
    if (m_stopEvent >= 0) close(m_stopEvent);
    throw std::runtime_error("HTTP test server cannot listen on 127.0.0.1");
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { Serve(); });
}

HttpTestServer::~HttpTestServer() {
  const uint64_t one = 1;
  // Without the wake-up, join would wait forever, so a failed write aborts.
  if (write(m_stopEvent, &one, sizeof one) < 0) std::abort();
  m_thread.join();
  close(m_listener);
  close(m_stopEvent);
}

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<HttpRequest> HttpTestServer::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

bool HttpTestServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_answered.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void HttpTestServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
    // A failed poll, e.g. EINTR, is simply retried; there is no timeout.
    if (poll(fds, 2, -1) < 0) continue;
    // Stop is checked before accept, so it wins even over a pending connection.
    if (fds[1].revents != 0) return;
    const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Connections are served in turn; others wait in the backlog of 16.
    ServeConnection(connection);
    close(connection);
  }
}

bool HttpTestServer::ReadUntil(int connection, std::string& buffer, const std::function<bool()>& complete) {
  char chunk[4096];
  while (!complete()) {
    // Checked before each read, so the buffer can pass the cap by up to one chunk.
    if (buffer.size() >= kMaxRequestBytes) return false;
    pollfd fds[2] = {{connection, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) return false;
    // A stop during a read abandons the connection without an answer.
    if (fds[1].revents != 0) return false;
    const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

void HttpTestServer::ServeConnection(int connection) {
  std::string buffer;
  size_t headEnd = std::string::npos;
  if (!ReadUntil(connection, buffer,
                 [&] { return (headEnd = buffer.find("\r\n\r\n")) != std::string::npos; })) {
    // 413 is sent only when the cap was hit, not when the peer closed or a stop came.
    if (buffer.size() >= kMaxRequestBytes) SendResponse(connection, {413, {}});
    return;
  }
  HttpRequest request;
  // The head keeps the last header line's CRLF; the body starts 4 bytes after headEnd.
  request.head = buffer.substr(0, headEnd + 2);
  ParseHead(request.head, request);
  buffer.erase(0, headEnd + 4);

  // Sent before reading the body, since such a client may hold its body until it gets this.
  if (Lower(request.Header("Expect")) == "100-continue") SendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
  // A missing or non-numeric header parses as 0, so the body is read as empty.
  const size_t bodyLength = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
  if (bodyLength > kMaxRequestBytes) {
    SendResponse(connection, {413, {}});
    return;
  }
  if (!ReadUntil(connection, buffer, [&] { return buffer.size() >= bodyLength; })) return;
  request.body = buffer.substr(0, bodyLength);

  // The handler runs on the server thread, outside the lock.
  const HttpResponse response = m_handler(request);
  {
    // Recorded before the answer leaves, so a client that has its answer
    // always finds its request here.
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
    m_answered.notify_all();
  }
  SendResponse(connection, response);
}

uint16_t UnusedLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (probe >= 0) close(probe);
    throw std::runtime_error("no free loopback port");
  }
  close(probe);
  return ntohs(address.sin_port);
}

}  // namespace testsupport
