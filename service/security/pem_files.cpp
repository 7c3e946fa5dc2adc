/*
 * Reads PEM certificates and keys into owning OpenSSL handles, and copies the text out of a memory
 * BIO. ReadAuthority stops at the first failure and leaves its reason in `*problem`. It loads the
 * certificate, then the key, then checks that the two match.
 */
#include "service/security/pem_files.h"

#include <openssl/pem.h>

namespace pem {

Certificate ReadCertificate(const std::string& file) {
  Bio bio(BIO_new_file(file.c_str(), "r"));
  // A file that cannot be opened gives null, just as an unreadable certificate does, so callers
  // have one failure case to handle.
  if (!bio) return nullptr;
  return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

bool ReadAuthority(const CCertificateFiles& files, Certificate* certificate, Key* key, std::string* problem) {
  *certificate = ReadCertificate(files.certificateFile);
  if (!*certificate) {
    *problem = "cannot read the authority's certificate " + files.certificateFile;
    return false;
  }
  Bio keyBio(BIO_new_file(files.keyFile.c_str(), "r"));
  // When the key file cannot be opened, `*key` keeps what the caller passed in; callers pass an
  // empty key, so the check below reports it.
  if (keyBio) key->reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (!*key) {
    *problem = "cannot read the authority's key " + files.keyFile;
    return false;
  }
  // X509_check_private_key compares the key with the certificate's public key; any result but 1
  // counts as a mismatch.
  if (X509_check_private_key(certificate->get(), key->get()) != 1) {
    *problem = "the key " + files.keyFile + " does not belong to " + files.certificateFile;
    return false;
  }
  return true;
}

std::string Text(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // BIO_get_mem_data points `data` at the BIO's own buffer, which has no terminating NUL, so the
  // copy goes by length; a length of 0 or less gives an empty string.
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

}  // namespace pem
