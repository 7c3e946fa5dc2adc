#pragma once

#include <cstddef>
#include <string>

#include <openssl/ssl.h>

// The client end of TLS on a connected test socket, straight on OpenSSL so
// that the service's TLS is checked against a peer that is not its own
// code. Blocking; one thread.
namespace wiretest {

// What the client shows and trusts (PEM files). An empty certificate file:
// the client shows none.
struct TlsIdentity {
  std::string caFile;
  std::string certificateFile;
  std::string keyFile;
};

class TlsWireSession {
 public:
  TlsWireSession() = default;
  ~TlsWireSession();
  TlsWireSession(const TlsWireSession&) = delete;
  TlsWireSession& operator=(const TlsWireSession&) = delete;

  // Runs the handshake on `fd` (TLS 1.2 or later), checking the server's
  // certificate against the CA and `serverName`. True when it completed on
  // this side (with TLS 1.3 the server may still refuse the client's
  // certificate afterwards: the first read then fails).
  bool Handshake(int fd, const TlsIdentity& identity, const std::string& serverName);

  bool Write(const std::string& data);
  // Like recv: bytes read, 0 at the end of the stream, -1 on failure.
  long Read(char* buffer, std::size_t size);
  // Decrypted bytes already waiting, so no poll is needed before Read.
  bool HasPending() const;

 private:
  SSL_CTX* m_context = nullptr;
  SSL* m_ssl = nullptr;
};

}  // namespace wiretest
