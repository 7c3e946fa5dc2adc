/*
 * Runs a loopback TCP server on a port the system picks (endpoint port 0), its io_context driven
 * by two threads from construction. Each accepted socket is stored under the mutex and another
 * accept is queued, so accepting goes on until shutdown. Broadcast queues one write to every
 * stored socket, and the destructor posts the closing of acceptor and sockets onto the io_context
 * so run can return and the threads be joined.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

namespace benchsupport {

// The baseline: a bare Asio server on two threads that accepts and writes
// the same buffer to every socket.
class BareAsioServer {
 public:
  BareAsioServer() : m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    Accept();
    for (int i = 0; i < 2; ++i) m_threads.emplace_back([this] { m_io.run(); });
  }
  ~BareAsioServer() {
    asio::post(m_io, [this] {
      m_acceptor.close();
      for (auto& socket : m_sockets) socket->close();
    });
    for (auto& thread : m_threads) thread.join();
  }
  uint16_t port() const { return m_acceptor.local_endpoint().port(); }
  size_t count() {
    std::lock_guard lock(m_mutex);
    return m_sockets.size();
  }
  void Broadcast(const std::string& data) {
    // Each write handler holds the shared_ptr, so the buffer outlives this call until the last
    // write completes.
    auto text = std::make_shared<const std::string>(data);
    std::lock_guard lock(m_mutex);
    for (auto& socket : m_sockets) {
      asio::async_write(*socket, asio::buffer(*text), [text](const asio::error_code&, size_t) {});
    }
  }

 private:
  void Accept() {
    m_acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
      if (error) return;
      {
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(std::make_unique<asio::ip::tcp::socket>(std::move(socket)));
      }
      Accept();
    });
  }
  asio::io_context m_io;
  asio::ip::tcp::acceptor m_acceptor;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> m_sockets;
  std::vector<std::thread> m_threads;
};

}  // namespace benchsupport
