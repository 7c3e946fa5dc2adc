/*
 * Revokes one certificate. It loads the authority and checks that the certificate names the
 * authority as issuer and carries its signature. Then it loads the authority's revocation list, or
 * starts a new one, and adds the certificate's serial unless the list already holds it. After that
 * it dates, renumbers, sorts and re-signs the list, and replaces the file whole. The list is
 * re-signed and rewritten even when the serial was already listed, so repeating a revocation
 * refreshes its dates and raises its number.
 */
#include "service/security/revocation_list_maker.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>

#include "service/records/file_replace.h"
#include "service/security/pem_files.h"

namespace {

RevocationResult Fail(std::string* problem, const std::string& text) {
  *problem = text;
  return RevocationResult::Failed;
}

// The list in `file` when it exists and the authority signed it; a new
// empty list of the authority when there is none yet.
pem::RevocationList ReadOrStartList(const std::string& file, X509* authority, EVP_PKEY* key,
                                    std::string* problem) {
  std::error_code error;
  if (std::filesystem::exists(file, error)) {
    pem::Bio bio(BIO_new_file(file.c_str(), "r"));
    pem::RevocationList list(bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // A list that does not parse, or whose signature the authority's key does not verify, is
    // refused, so entries never go into another authority's list.
    if (!list || X509_CRL_verify(list.get(), key) != 1) {
      *problem = "cannot read the revocation list " + file + " of this authority";
      return nullptr;
    }
    return list;
  }
  // A new list gets version 2, which allows extensions such as the CRL number, and the authority's
  // subject as its issuer.
  pem::RevocationList list(X509_CRL_new());
  if (!list || X509_CRL_set_version(list.get(), X509_CRL_VERSION_2) != 1 ||
      X509_CRL_set_issuer_name(list.get(), X509_get_subject_name(authority)) != 1) {
    *problem = "cannot make a revocation list";
    return nullptr;
  }
  return list;
}

// The next number of the list (the CRL number extension), one more than
// the list had.
bool AdvanceNumber(X509_CRL* list) {
  // With no CRL number extension the count starts at 0, so a new list is numbered 1; a list
  // numbered 4 becomes 5.
  long number = 0;
  std::unique_ptr<ASN1_INTEGER, pem::Free> previous(
      static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(list, NID_crl_number, nullptr, nullptr)));
  if (previous) number = ASN1_INTEGER_get(previous.get());
  // X509V3_ADD_REPLACE overwrites the existing number rather than adding a second extension.
  std::unique_ptr<ASN1_INTEGER, pem::Free> next(ASN1_INTEGER_new());
  return next && ASN1_INTEGER_set(next.get(), number + 1) == 1 &&
         X509_CRL_add1_ext_i2d(list, NID_crl_number, next.get(), 0, X509V3_ADD_REPLACE) == 1;
}

}  // namespace

RevocationResult RevokeCertificate(const CCertificateFiles& issuer, const std::string& certificateFile,
                                   const std::string& listFile, std::string* problem) {
  pem::Certificate authority;
  pem::Key key;
  if (!pem::ReadAuthority(issuer, &authority, &key, problem)) return RevocationResult::Failed;
  const pem::Certificate certificate = pem::ReadCertificate(certificateFile);
  if (!certificate) return Fail(problem, "cannot read the certificate " + certificateFile);
  // Both checks are needed: X509_check_issued only compares names and key identifiers, while
  // X509_verify proves the authority's key made the signature.
  if (X509_check_issued(authority.get(), certificate.get()) != X509_V_OK ||
      X509_verify(certificate.get(), key.get()) != 1) {
    return Fail(problem, certificateFile + " was not issued by the authority " + issuer.certificateFile);
  }
  pem::RevocationList list = ReadOrStartList(listFile, authority.get(), key.get(), problem);
  if (!list) return RevocationResult::Failed;

  X509_REVOKED* listed = nullptr;
  // A serial already in the list gets no second entry; the result is then AlreadyRevoked.
  const bool already = X509_CRL_get0_by_serial(list.get(), &listed, X509_get_serialNumber(certificate.get())) == 1;
  // One timestamp serves as both the revocation date and the list's last update.
  std::unique_ptr<ASN1_TIME, pem::Free> now(ASN1_TIME_set(nullptr, std::time(nullptr)));
  if (!now) return Fail(problem, "cannot read the time");
  if (!already) {
    X509_REVOKED* entry = X509_REVOKED_new();
    if (entry == nullptr || X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(certificate.get())) != 1 ||
        X509_REVOKED_set_revocationDate(entry, now.get()) != 1 || X509_CRL_add0_revoked(list.get(), entry) != 1) {
      // The entry is freed here when any step fails before the list takes it.
      X509_REVOKED_free(entry);
      return Fail(problem, "cannot add the certificate to the revocation list");
    }
  }
  // Valid as long as the authority: a list that ran out would shut every
  // client out.
  const bool signedList = X509_CRL_set1_lastUpdate(list.get(), now.get()) == 1 &&
                          X509_CRL_set1_nextUpdate(list.get(), X509_get0_notAfter(authority.get())) == 1 &&
                          AdvanceNumber(list.get()) && X509_CRL_sort(list.get()) == 1 &&
                          X509_CRL_sign(list.get(), key.get(), EVP_sha256()) > 0;
  // Dating, numbering, sorting and signing all come before any write, so a failure at any of these
  // steps leaves the file on disk as it was.
  if (!signedList) return Fail(problem, "cannot sign the revocation list");
  // The PEM text is first collected in memory so that ReplaceFileContent can replace the file in
  // one step.
  pem::Bio text(BIO_new(BIO_s_mem()));
  if (!text || PEM_write_bio_X509_CRL(text.get(), list.get()) != 1) {
    return Fail(problem, "cannot write the revocation list");
  }
  if (!ReplaceFileContent(listFile, pem::Text(text.get()), 0644)) return Fail(problem, "cannot write " + listFile);
  return already ? RevocationResult::AlreadyRevoked : RevocationResult::Revoked;
}
