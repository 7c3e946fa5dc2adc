#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "service/security/certificate_maker.h"

// The certificates of a test site, made the way an operator makes them: an
// authority, the service's certificate for localhost and 127.0.0.1, an
// agent ("agent") and an administrator ("admin"); for the refusals a
// stranger of another authority ("stranger" in Elsewhere()) and an agent
// whose certificate ran out ("expired"); and a service certificate for
// another host ("otherhost").
class TestSite {
 public:
  explicit TestSite(const std::filesystem::path& root);

  // True when every certificate was made (the reason in problem()).
  bool ok() const { return m_problem.empty(); }
  const std::string& problem() const { return m_problem; }

  const std::filesystem::path& Site() const { return m_site; }
  const std::filesystem::path& Elsewhere() const { return m_elsewhere; }
  std::string CaFile() const { return (m_site / "ca.pem").string(); }
  static CCertificateFiles Files(const std::filesystem::path& folder, const std::string& name);
  CCertificateFiles Files(const std::string& name) const { return Files(m_site, name); }

  // Writes the machine's security settings: TLS on or off, the site's
  // authority, `server`'s files as the service's and `client`'s as the
  // clients' (empty: none). Returns false when the registry refused.
  bool WriteSettings(bool tls, const std::string& server = "server", const std::string& client = "agent") const;

 private:
  void Make(const std::filesystem::path& folder, CCertificateRequest::Kind kind, const std::string& name,
            std::vector<std::string> units, std::vector<std::string> hosts = {}, bool expired = false);

  std::filesystem::path m_site;
  std::filesystem::path m_elsewhere;
  std::string m_problem;
};
