/*
 * Builds an EC key pair and an X.509 version 3 certificate for one request, and writes both as PEM
 * files. MakeCertificate first checks the request and refuses existing outputs unless replacement
 * is allowed. Unless the request is for an authority, it reads the issuer's certificate and key.
 * It then fills in the certificate in a fixed order: version, random serial, subject and validity,
 * issuer name, public key, usage extensions, and last the SHA-256 signature. Each helper returns
 * false at the first OpenSSL call that fails, and MakeCertificate turns that into one text in
 * *problem.
 */
#include "service/security/certificate_maker.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>

#include "service/records/file_replace.h"
#include "service/security/pem_files.h"

namespace {

using pem::Bio;
using pem::Certificate;
using pem::Free;
using pem::Key;

// Stores the reason and returns false, so a caller can fail in one statement.
bool Fail(std::string* problem, const std::string& text) {
  *problem = text;
  return false;
}

bool IsAddress(const std::string& text) {
  // Sixteen bytes hold an IPv6 address, so one buffer serves both tests. A text that parses as
  // either family counts as an address.
  unsigned char bytes[16];
  return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// Adds one extension in OpenSSL's configuration syntax ("critical,CA:TRUE").
bool AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  // No configuration database is attached, so each value must be complete in itself. The issuer
  // given to the context is where keyid:always reads its key identifier from.
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  // X509_add_ext adds a copy, so the extension made here is released at scope end whether or not
  // the add succeeds.
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// The extensions that say what the certificate may be used for.
bool AddUsage(const CCertificateRequest& request, X509* certificate, X509* issuer) {
  using Kind = CCertificateRequest::Kind;
  // "hash" derives the identifier from the public key already in the certificate, which is why the
  // key is set before AddUsage runs.
  bool added = AddExtension(certificate, issuer, NID_subject_key_identifier, "hash");
  // An authority may sign certificates, but pathlen:0 lets it sign no further authority. It gets
  // no authority key identifier and no extended usage.
  if (request.kind == Kind::Authority) {
    return added && AddExtension(certificate, issuer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
           AddExtension(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  added = added && AddExtension(certificate, issuer, NID_authority_key_identifier, "keyid:always") &&
          AddExtension(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE") &&
          AddExtension(certificate, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  // A client certificate stops here, with no subject alternative names.
  if (request.kind == Kind::Client) return added && AddExtension(certificate, issuer, NID_ext_key_usage, "clientAuth");
  std::string names;
  for (const std::string& name : request.hostNames) {
    // Each host name is tagged by what it parses as: a name gw and an address A give
    // "DNS:gw,IP:A". With no host names the extension is left out.
    names += (names.empty() ? "" : ",") + std::string(IsAddress(name) ? "IP:" : "DNS:") + name;
  }
  return added && AddExtension(certificate, issuer, NID_ext_key_usage, "serverAuth") &&
         (names.empty() || AddExtension(certificate, issuer, NID_subject_alt_name, names));
}

bool SetSubjectAndTimes(const CCertificateRequest& request, X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  const auto add = [&](const char* field, const std::string& value) {
    return X509_NAME_add_entry_by_txt(subject, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1;
  };
  // Units are added before the common name, so the subject lists them in the request's order,
  // followed by CN.
  for (const std::string& unit : request.units) {
    if (!add("OU", unit)) return false;
  }
  if (!add("CN", request.commonName)) return false;
  const auto seconds = [](std::chrono::system_clock::time_point when) {
    return static_cast<time_t>(std::chrono::system_clock::to_time_t(when));
  };
  return ASN1_TIME_set(X509_getm_notBefore(certificate), seconds(request.notBefore)) != nullptr &&
         ASN1_TIME_set(X509_getm_notAfter(certificate), seconds(request.notAfter)) != nullptr;
}

bool SetRandomSerial(X509* certificate) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;  // positive
  // With the top bit clear, the 16 bytes encode as a DER integer without a leading zero byte.
  std::unique_ptr<BIGNUM, Free> number(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)) != nullptr;
}

}  // namespace

bool MakeCertificate(const CCertificateRequest& request, const CCertificateFiles& issuer,
                     const CCertificateFiles& output, std::string* problem) {
  if (request.commonName.empty()) return Fail(problem, "a certificate needs a name");
  if (request.notAfter <= request.notBefore) return Fail(problem, "the certificate would never be valid");
  // A file that exists, or whose existence cannot be checked, stops the request before any key is
  // made.
  if (!request.replaceExisting) {
    for (const std::string& file : {output.keyFile, output.certificateFile}) {
      std::error_code error;
      if (std::filesystem::exists(file, error) || error) return Fail(problem, file + " already exists; it is kept");
    }
  }
  const bool selfSigned = request.kind == CCertificateRequest::Kind::Authority;
  Certificate issuerCertificate;
  Key issuerKey;
  // An authority needs no issuer files. Every other kind is signed with the authority read here.
  if (!selfSigned && !pem::ReadAuthority(issuer, &issuerCertificate, &issuerKey, problem)) return false;

  Key key(EVP_EC_gen("P-256"));
  Certificate certificate(X509_new());
  if (!key || !certificate) return Fail(problem, "cannot make a key");
  // An authority is its own signer, so its issuer name is copied from the subject set one step
  // earlier. SetSubjectAndTimes must therefore run before X509_set_issuer_name.
  X509* signer = selfSigned ? certificate.get() : issuerCertificate.get();
  EVP_PKEY* signingKey = selfSigned ? key.get() : issuerKey.get();
  // The && chain stops at the first failure. The signature comes last because it covers everything
  // added before it.
  const bool built = X509_set_version(certificate.get(), X509_VERSION_3) == 1 && SetRandomSerial(certificate.get()) &&
                     SetSubjectAndTimes(request, certificate.get()) &&
                     X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) == 1 &&
                     X509_set_pubkey(certificate.get(), key.get()) == 1 &&
                     AddUsage(request, certificate.get(), signer) &&
                     X509_sign(certificate.get(), signingKey, EVP_sha256()) > 0;
  if (!built) return Fail(problem, "cannot build the certificate for " + request.commonName);

  Bio keyPem(BIO_new(BIO_s_mem()));
  Bio certificatePem(BIO_new(BIO_s_mem()));
  if (!keyPem || !certificatePem ||
      PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(certificatePem.get(), certificate.get()) != 1) {
    return Fail(problem, "cannot write the certificate for " + request.commonName);
  }
  // The key is written first, readable only by its owner. The certificate follows with mode 0644.
  if (!ReplaceFileContent(output.keyFile, pem::Text(keyPem.get()), 0600)) {
    return Fail(problem, "cannot write " + output.keyFile);
  }
  if (!ReplaceFileContent(output.certificateFile, pem::Text(certificatePem.get()), 0644)) {
    return Fail(problem, "cannot write " + output.certificateFile);
  }
  return true;
}
