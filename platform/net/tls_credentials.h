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
// verified against that authority (a server refuses clients without one).
// Shared, read-only once loaded, by every connection that uses it.
class CTlsCredentials {
 public:
  enum class Side { kServer, kClient };

  // Loads and checks the files; null with a readable reason in `*problem`
  // when one is missing, unreadable or the key does not match the
  // certificate.
  static std::shared_ptr<const CTlsCredentials> Load(Side side, const TlsFiles& files, std::string* problem);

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
