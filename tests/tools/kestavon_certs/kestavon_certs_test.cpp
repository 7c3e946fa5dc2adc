/*
 * Runs the built kestavon-certs tool against a temporary root and checks its results with the
 * openssl command-line tool. Each test creates a site authority with make-ca and client
 * certificates with make-client-cert in the site folder. It then checks file modes, certificate
 * subjects and openssl verify results. A second authority in another folder supplies a certificate
 * the site must not accept. The revoke test relies on Verify adding a revocation check as soon as
 * crl.pem exists in the site folder.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using testsupport::BuiltProgram;
using testsupport::ProgramResult;
using testsupport::RunProgram;

// Reads the whole file as bytes, so keys and lists can be compared before and after a command.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class KestavonCertsTest : public testsupport::SystemRootTest {
 protected:
  // Runs the tool with `args` and returns its exit code together with its captured output and
  // error text.
  ProgramResult Certs(std::vector<std::string> args) { return RunProgram(BuiltProgram("kestavon-certs"), args); }

  // `openssl verify` of a certificate of the site, with the revocation list
  // when there is one: its last line ("...: OK" or the error).
  ProgramResult Verify(const std::string& name) {
    std::vector<std::string> args = {"verify", "-CAfile", (m_dir / "ca.pem").string()};
    // Until the first revoke writes crl.pem, plain verification is used; afterwards every Verify
    // also checks the list.
    if (std::filesystem::exists(m_dir / "crl.pem")) {
      args.insert(args.end(), {"-crl_check", "-CRLfile", (m_dir / "crl.pem").string()});
    }
    args.push_back((m_dir / (name + ".pem")).string());
    return RunProgram("/usr/bin/openssl", args);
  }

  // make-ca is expected to create this folder and the sites folder above it, both with mode 0700.
  std::filesystem::path m_dir = m_root.path() / "sites" / "office";
};

TEST_F(KestavonCertsTest, MakesAMissingFolderForOwnerOnlyAndNeverReplacesAKeyWithoutForce) {
  const ProgramResult made = Certs({"make-ca", "--dir", m_dir.string(), "--name", "Office"});
  ASSERT_EQ(made.exitCode, 0) << testing::PrintToString(made);
  for (const auto& folder : {m_dir, m_dir.parent_path()}) {
    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  const std::string caKey = FileText(m_dir / "ca-key.pem");
  const std::string ca = FileText(m_dir / "ca.pem");
  ASSERT_EQ(Certs({"make-client-cert", "--dir", m_dir.string(), "--name", "desk1", "--role", "agent"}).exitCode, 0);
  const std::string deskKey = FileText(m_dir / "desk1-key.pem");

  struct Case {
    std::vector<std::string> args;
    std::filesystem::path key;
    std::string kept;
  };
  // Each case reruns a command that would recreate an existing key: make-ca without --name, and
  // desk1 with another role. Both must exit 1, mention the existing file and --force, and leave
  // the key bytes unchanged.
  const Case cases[] = {
      {{"make-ca", "--dir", m_dir.string()}, m_dir / "ca-key.pem", caKey},
      {{"make-client-cert", "--dir", m_dir.string(), "--name", "desk1", "--role", "administrator"},
       m_dir / "desk1-key.pem", deskKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.string());
    const ProgramResult refused = Certs(c.args);
    EXPECT_EQ(refused.exitCode, 1) << testing::PrintToString(refused);
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(FileText(c.key), c.kept);
  }
  EXPECT_EQ(FileText(m_dir / "ca.pem"), ca);
  // The refusals touched neither the authority certificate nor its key, so desk1 still verifies
  // against it.
  EXPECT_EQ(Verify("desk1").exitCode, 0) << "the site still works";

  std::vector<std::string> forced = cases[0].args;
  forced.push_back("--force");
  const ProgramResult replaced = Certs(forced);
  EXPECT_EQ(replaced.exitCode, 0) << testing::PrintToString(replaced);
  EXPECT_NE(FileText(m_dir / "ca-key.pem"), caKey);
  // After --force the authority has a new key, so desk1, signed by the old one, no longer
  // verifies.
  EXPECT_NE(Verify("desk1").exitCode, 0) << "a new authority does not know the old certificates";
}

TEST_F(KestavonCertsTest, EachCertificateNamesItsRoleKeysAreOwnerOnlyAndOnlyTheSitesOwnVerify) {
  // With a zero umask the default modes hide nothing, so the 0600 checked below must come from the
  // tool itself; the old mask is restored once the certificates exist.
  const mode_t umask = ::umask(0);  // whatever the umask, keys are the owner's alone
  ASSERT_EQ(Certs({"make-ca", "--dir", m_dir.string()}).exitCode, 0);
  ASSERT_EQ(Certs({"make-client-cert", "--dir", m_dir.string(), "--name", "desk1", "--role", "agent"}).exitCode, 0);
  ASSERT_EQ(Certs({"make-client-cert", "--dir", m_dir.string(), "--name", "boss", "--role", "administrator"}).exitCode,
            0);
  const std::filesystem::path elsewhere = m_root.path() / "elsewhere";
  ASSERT_EQ(Certs({"make-ca", "--dir", elsewhere.string()}).exitCode, 0);
  ASSERT_EQ(Certs({"make-client-cert", "--dir", elsewhere.string(), "--name", "stranger", "--role", "administrator"})
                .exitCode,
            0);
  ::umask(umask);
  // The foreign certificate is placed in this site's folder so that Verify checks it against this
  // site's authority.
  std::filesystem::copy_file(elsewhere / "stranger.pem", m_dir / "stranger.pem");

  for (const char* key : {"ca-key.pem", "desk1-key.pem", "boss-key.pem"}) {
    struct stat info{};
    ASSERT_EQ(::stat((m_dir / key).c_str(), &info), 0) << key;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << key;
  }
  struct Case {
    const char* name;
    const char* role;       // the organisational unit the service reads the role from
    const char* otherRole;
    bool verified;          // issued by this site's authority
  };
  // The subject in RFC 2253 form must contain the certificate's own OU and not the other role's;
  // only the two certificates from this site's authority verify.
  for (const Case& c : {Case{"desk1", "OU=Kestavon Agent", "OU=Kestavon Administrator", true},
                        Case{"boss", "OU=Kestavon Administrator", "OU=Kestavon Agent", true},
                        Case{"stranger", "OU=Kestavon Administrator", "OU=Kestavon Agent", false}}) {
    SCOPED_TRACE(c.name);
    const ProgramResult subject = RunProgram(
        "/usr/bin/openssl", {"x509", "-in", (m_dir / (std::string(c.name) + ".pem")).string(), "-noout", "-subject",
                             "-nameopt", "RFC2253"});
    ASSERT_EQ(subject.exitCode, 0) << testing::PrintToString(subject);
    EXPECT_NE(subject.out.find(c.role), std::string::npos) << subject.out;
    EXPECT_EQ(subject.out.find(c.otherRole), std::string::npos) << subject.out;
    const ProgramResult verified = Verify(c.name);
    EXPECT_EQ(verified.exitCode == 0, c.verified) << testing::PrintToString(verified);
  }
}

TEST_F(KestavonCertsTest, RevokeListsTheCertificateInASignedListThatKeepsEveryEntry) {
  ASSERT_EQ(Certs({"make-ca", "--dir", m_dir.string()}).exitCode, 0);
  for (const char* name : {"desk1", "desk2", "desk3"}) {
    ASSERT_EQ(Certs({"make-client-cert", "--dir", m_dir.string(), "--name", name, "--role", "agent"}).exitCode, 0);
  }
  const std::filesystem::path elsewhere = m_root.path() / "elsewhere";
  ASSERT_EQ(Certs({"make-ca", "--dir", elsewhere.string()}).exitCode, 0);
  ASSERT_EQ(Certs({"make-client-cert", "--dir", elsewhere.string(), "--name", "stranger", "--role", "agent"}).exitCode,
            0);
  std::filesystem::copy_file(elsewhere / "stranger.pem", m_dir / "stranger.pem");

  const ProgramResult first = Certs({"revoke", "--dir", m_dir.string(), "--name", "desk1"});
  EXPECT_EQ(first.exitCode, 0) << testing::PrintToString(first);
  EXPECT_EQ(Certs({"revoke", "--dir", m_dir.string(), "--name", "desk2"}).exitCode, 0);
  // Revoking desk2 again still exits 0 and reports it as already revoked; the entry count below
  // shows it was not listed twice.
  const ProgramResult twice = Certs({"revoke", "--dir", m_dir.string(), "--name", "desk2"});
  EXPECT_EQ(twice.exitCode, 0);
  EXPECT_NE(twice.out.find("already revoked"), std::string::npos) << twice.out;

  struct Case {
    const char* name;
    bool revoked;
  };
  for (const Case& c : {Case{"desk1", true}, Case{"desk2", true}, Case{"desk3", false}}) {
    SCOPED_TRACE(c.name);
    const ProgramResult verified = Verify(c.name);
    EXPECT_EQ(verified.exitCode == 0, !c.revoked) << testing::PrintToString(verified);
    // The revocation message may appear on standard output or error, so both are searched.
    EXPECT_EQ((verified.out + verified.err).find("certificate revoked") != std::string::npos, c.revoked);
  }
  const ProgramResult listed = RunProgram("/usr/bin/openssl", {"crl", "-in", (m_dir / "crl.pem").string(), "-noout",
                                                               "-text", "-CAfile", (m_dir / "ca.pem").string()});
  EXPECT_NE((listed.out + listed.err).find("verify OK"), std::string::npos) << testing::PrintToString(listed);
  std::size_t entries = 0;
  for (std::size_t at = listed.out.find("Serial Number:"); at != std::string::npos;
       at = listed.out.find("Serial Number:", at + 1)) {
    ++entries;
  }
  // Two serial numbers, desk1 and desk2; the repeated revoke of desk2 added no entry.
  EXPECT_EQ(entries, 2u) << listed.out;

  struct Refusal {
    const char* name;
    int exitCode;
  };
  // A certificate from another authority and a name with no certificate exit 1; the authority's
  // own name and a name with a path separator exit 2. In every case crl.pem stays byte for byte as
  // before.
  for (const Refusal& r : {Refusal{"stranger", 1}, Refusal{"nobody", 1}, Refusal{"ca", 2}, Refusal{"../x", 2}}) {
    SCOPED_TRACE(r.name);
    const std::string before = FileText(m_dir / "crl.pem");
    EXPECT_EQ(Certs({"revoke", "--dir", m_dir.string(), "--name", r.name}).exitCode, r.exitCode);
    EXPECT_EQ(FileText(m_dir / "crl.pem"), before);
  }
}

}  // namespace
