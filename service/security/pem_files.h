#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "service/security/certificate_maker.h"

// The few OpenSSL objects the certificate tools hold, owned, and reading
// an authority's certificate and key from their PEM files.
namespace pem {

struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(X509_CRL* list) const { X509_CRL_free(list); }
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(BIGNUM* number) const { BN_free(number); }
  // ASN1_INTEGER and ASN1_TIME are both ASN1_STRING: one overload frees
  // either.
  void operator()(ASN1_STRING* text) const { ASN1_STRING_free(text); }
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Certificate = std::unique_ptr<X509, Free>;
using RevocationList = std::unique_ptr<X509_CRL, Free>;
using Bio = std::unique_ptr<BIO, Free>;

// The certificate in a PEM file; null when it cannot be read.
Certificate ReadCertificate(const std::string& file);

// The authority's certificate and key; false with a readable reason in
// `*problem` when either cannot be read or they do not belong together.
bool ReadAuthority(const CCertificateFiles& files, Certificate* certificate, Key* key, std::string* problem);

// The text written into a memory BIO.
std::string Text(BIO* bio);

}  // namespace pem
