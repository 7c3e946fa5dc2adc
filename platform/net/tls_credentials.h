#pragma once

#include <memory>
#include <string>

namespace platform {

// The files of one side of a mutually authenticated TLS connection (PEM).
struct TlsFiles {
  std::string caFile;           // the authority whose certificates the peer must show
  std::string certificateFile;  // this side's certificate (with its chain)
  std::string keyFile;          // this side's private key
};

// One side's TLS set-up: its certificate and key, the trusted authority,
// TLS 1.2 as the lowest version, and the peer's certificate required and
// verified against that authority and its revocation list (a server
// refuses clients without one). TLS 1.2 offers only suites with forward
// secrecy and authenticated encryption (ECDHE with AES-GCM or
// ChaCha20-Poly1305); TLS 1.3 keeps its own suites; a server picks the
// suite by its own order. Shared, read-only once loaded, by every
// connection that uses it.
class CTlsCredentials {
 public:
  enum class Side { kServer, kClient };

  // Loads and checks the files; null with a readable reason in `*problem`
  // when one is missing, unreadable or the key does not match the
  // certificate. `revocationFile`: the authority's list of certificates
  // the peer may no longer show (PEM); empty: none withdrawn; set, it must
  // read.
  static std::shared_ptr<const CTlsCredentials> Load(Side side, const TlsFiles& files, std::string* problem,
                                                     const std::string& revocationFile = {});

  ~CTlsCredentials();
  CTlsCredentials(const CTlsCredentials&) = delete;
  CTlsCredentials& operator=(const CTlsCredentials&) = delete;

  Side side() const { return m_side; }

  // The socket facility's view of it (tls_context.h).
  class Context;
  Context& context() const { return *m_context; }

 private:
  CTlsCredentials(Side side, std::unique_ptr<Context> context);

  Side m_side;
  std::unique_ptr<Context> m_context;
};

}  // namespace platform
