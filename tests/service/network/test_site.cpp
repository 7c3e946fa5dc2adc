/*
 * Builds a throwaway certificate site under a root folder and writes the machine's security
 * settings to point at it. The constructor makes each certificate through Make, which keeps only
 * the first failure in m_problem, so ok() answers for all of them at once. Each folder's authority
 * is made first, since every later Make in that folder hands the folder's "ca" files to
 * MakeCertificate together with the new certificate's files. WriteSettings then stores the paths
 * that Files builds under the security key of the registry.
 */
#include "test_site.h"

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "service/security/client_role.h"
#include "service/security/security_settings.h"

using Kind = CCertificateRequest::Kind;
using namespace std::chrono_literals;

TestSite::TestSite(const std::filesystem::path& root) : m_site(root / "site"), m_elsewhere(root / "elsewhere") {
  std::filesystem::create_directories(m_site);
  std::filesystem::create_directories(m_elsewhere);
  // The authority comes first: every later Make in this folder passes its "ca" files to
  // MakeCertificate.
  Make(m_site, Kind::Authority, "ca", {});
  Make(m_site, Kind::Server, "server", {}, {"localhost", "127.0.0.1"});
  Make(m_site, Kind::Server, "otherhost", {}, {"lines.example.org"});
  Make(m_site, Kind::Client, "agent", {kAgentUnit});
  Make(m_site, Kind::Client, "admin", {kAdministratorUnit});
  // The last argument backdates the validity window, so this agent's certificate ended a day ago.
  Make(m_site, Kind::Client, "expired", {kAgentUnit}, {}, true);
  // A second, separate authority in its own folder, so "stranger" is issued from a CA other than
  // the site's.
  Make(m_elsewhere, Kind::Authority, "ca", {});
  Make(m_elsewhere, Kind::Client, "stranger", {kAdministratorUnit});
}

CCertificateFiles TestSite::Files(const std::filesystem::path& folder, const std::string& name) {
  // For "agent" in the site folder this gives site/agent.pem and site/agent-key.pem.
  return {(folder / (name + ".pem")).string(), (folder / (name + "-key.pem")).string()};
}

void TestSite::Make(const std::filesystem::path& folder, Kind kind, const std::string& name,
                    std::vector<std::string> units, std::vector<std::string> hosts, bool expired) {
  CCertificateRequest request;
  request.kind = kind;
  request.commonName = name;
  request.units = std::move(units);
  request.hostNames = std::move(hosts);
  const auto now = std::chrono::system_clock::now();
  // Expired: valid from 48 hours ago until 24 hours ago; otherwise from an hour ago until a day
  // ahead.
  request.notBefore = expired ? now - 48h : now - 1h;
  request.notAfter = expired ? now - 24h : now + 24h;
  std::string problem;
  // Only the first failure is kept; later failures do not overwrite its reason.
  if (!MakeCertificate(request, Files(folder, "ca"), Files(folder, name), &problem) && m_problem.empty()) {
    m_problem = problem;
  }
}

bool TestSite::WriteSettings(bool tls, const std::string& server, const std::string& client) const {
  platform::RegistryStore registry;
  const char* key = CSecuritySettings::kSecurityKey;
  // An empty name yields empty paths, which are written as they are and mean no certificate for
  // that side.
  const CCertificateFiles serverFiles = server.empty() ? CCertificateFiles{} : Files(server);
  const CCertificateFiles clientFiles = client.empty() ? CCertificateFiles{} : Files(client);
  // The && chain stops at the first registry call that fails, leaving the later values unwritten.
  return registry.CreateKeyPath(key) == platform::kErrorSuccess &&
         registry.SetDword(key, "TlsEnabled", tls ? 1 : 0) == platform::kErrorSuccess &&
         registry.SetString(key, "CaFile", CaFile()) == platform::kErrorSuccess &&
         registry.SetString(key, "ServerCertificateFile", serverFiles.certificateFile) == platform::kErrorSuccess &&
         registry.SetString(key, "ServerKeyFile", serverFiles.keyFile) == platform::kErrorSuccess &&
         registry.SetString(key, "ClientCertificateFile", clientFiles.certificateFile) == platform::kErrorSuccess &&
         registry.SetString(key, "ClientKeyFile", clientFiles.keyFile) == platform::kErrorSuccess;
}
