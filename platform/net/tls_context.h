#pragma once

// Internal to the socket facility: the OpenSSL context behind
// CTlsCredentials, and what a finished handshake tells of the peer.
#include <asio/ssl.hpp>

#include "platform/net/peer_certificate.h"
#include "platform/net/tls_credentials.h"

namespace platform {

class CTlsCredentials::Context {
 public:
  explicit Context(asio::ssl::context::method method) : ssl(method) {}
  // Streams take it by reference; they only read it after loading.
  asio::ssl::context ssl;
};

namespace net_detail {

// The subject of the certificate the peer showed in the handshake on `ssl`;
// empty when it showed none.
PeerCertificate ReadPeerCertificate(SSL* ssl);

// A short reason for a failed handshake on `ssl` ("certificate verify
// failed: certificate has expired", "peer did not return a certificate").
std::string TlsErrorText(const asio::error_code& error, SSL* ssl);

// Whether the certificate the peer showed in the finished handshake on
// `ssl` still passes `credentials`' checks (their authority and revocation
// list, as of now); false with the reason in `*reason` when not.
bool PeerStillTrusted(SSL* ssl, const CTlsCredentials& credentials, std::string* reason);

}  // namespace net_detail

}  // namespace platform
