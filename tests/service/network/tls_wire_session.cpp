/*
 * Client side of TLS over a socket the caller has already connected. Handshake builds the context
 * and then the session, and Write, Read and HasPending treat a session without m_ssl as failed or
 * empty. The destructor frees whatever was created, including after a handshake that failed
 * halfway.
 */
#include "tls_wire_session.h"

#include <openssl/x509v3.h>

#include <csignal>

namespace wiretest {

TlsWireSession::~TlsWireSession() {
  if (m_ssl != nullptr) SSL_free(m_ssl);
  if (m_context != nullptr) SSL_CTX_free(m_context);
}

bool TlsWireSession::Handshake(int fd, const TlsIdentity& identity, const std::string& serverName) {
  // OpenSSL writes with write(): a server that hung up must not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  m_context = SSL_CTX_new(TLS_client_method());
  // Protocol versions older than TLS 1.2 are refused by the context.
  if (m_context == nullptr || SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION) != 1) return false;
  if (SSL_CTX_load_verify_locations(m_context, identity.caFile.c_str(), nullptr) != 1) return false;
  // With no callback, a server certificate that fails the CA check makes SSL_connect fail.
  SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
  if (!identity.certificateFile.empty() &&
      (SSL_CTX_use_certificate_chain_file(m_context, identity.certificateFile.c_str()) != 1 ||
       SSL_CTX_use_PrivateKey_file(m_context, identity.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)) {
    return false;
  }
  m_ssl = SSL_new(m_context);
  if (m_ssl == nullptr || SSL_set_fd(m_ssl, fd) != 1) return false;
  // SNI tells the server which name is asked for; SSL_set1_host then makes verification check the
  // certificate's names against that same name.
  SSL_set_tlsext_host_name(m_ssl, serverName.c_str());
  if (SSL_set1_host(m_ssl, serverName.c_str()) != 1) return false;
  return SSL_connect(m_ssl) == 1;
}

bool TlsWireSession::Write(const std::string& data) {
  if (m_ssl == nullptr) return false;
  size_t written = 0;
  // An empty write succeeds without calling OpenSSL; otherwise every byte must be accepted in the
  // one call.
  return data.empty() || (SSL_write_ex(m_ssl, data.data(), data.size(), &written) == 1 && written == data.size());
}

long TlsWireSession::Read(char* buffer, std::size_t size) {
  if (m_ssl == nullptr) return -1;
  size_t read = 0;
  if (SSL_read_ex(m_ssl, buffer, size, &read) == 1) return static_cast<long>(read);
  // A clean close from the server reads as end of stream (0); any other error gives -1.
  return SSL_get_error(m_ssl, 0) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool TlsWireSession::HasPending() const { return m_ssl != nullptr && SSL_pending(m_ssl) > 0; }

}  // namespace wiretest
