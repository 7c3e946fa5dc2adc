#include "platform/net/tls_credentials.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/net/tls_context.h"

namespace platform {

namespace {

// The text of one subject entry, or empty.
std::string EntryText(X509_NAME_ENTRY* entry) {
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

}  // namespace

CTlsCredentials::CTlsCredentials(Side side, std::unique_ptr<Context> context)
    : m_side(side), m_context(std::move(context)) {}

CTlsCredentials::~CTlsCredentials() = default;

std::shared_ptr<const CTlsCredentials> CTlsCredentials::Load(Side side, const TlsFiles& files,
                                                             std::string* problem) {
  auto context = std::make_unique<Context>(side == Side::kServer ? asio::ssl::context::tls_server
                                                                 : asio::ssl::context::tls_client);
  SSL_CTX* native = context->ssl.native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) {
    *problem = "TLS 1.2 is not available";
    return nullptr;
  }
  asio::error_code error;
  context->ssl.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::single_dh_use, error);
  const auto fail = [&](const std::string& what, const std::string& file) {
    *problem = what + " " + (file.empty() ? std::string("(no file set)") : file) + ": " + error.message();
    return nullptr;
  };
  if (!error) context->ssl.load_verify_file(files.caFile, error);
  if (error) return fail("cannot use the authority", files.caFile);
  context->ssl.use_certificate_chain_file(files.certificateFile, error);
  if (error) return fail("cannot use the certificate", files.certificateFile);
  context->ssl.use_private_key_file(files.keyFile, asio::ssl::context::pem, error);
  if (error) return fail("cannot use the key", files.keyFile);
  if (SSL_CTX_check_private_key(native) != 1) {
    *problem = "the key " + files.keyFile + " does not belong to " + files.certificateFile;
    return nullptr;
  }
  context->ssl.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert, error);
  if (error) return fail("cannot require the peer's certificate with", files.caFile);
  return std::shared_ptr<const CTlsCredentials>(new CTlsCredentials(side, std::move(context)));
}

namespace net_detail {

PeerCertificate ReadPeerCertificate(SSL* ssl) {
  PeerCertificate result;
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (certificate == nullptr) return result;
  X509_NAME* subject = X509_get_subject_name(certificate);
  for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    if (nid == NID_commonName) result.commonName = EntryText(entry);
    if (nid == NID_organizationalUnitName) result.organisationalUnits.push_back(EntryText(entry));
  }
  X509_free(certificate);
  return result;
}

std::string TlsErrorText(const asio::error_code& error, SSL* ssl) {
  std::string text = error.message();
  if (error.category() == asio::error::get_ssl_category()) {
    const char* reason = ERR_reason_error_string(static_cast<unsigned long>(error.value()));
    if (reason != nullptr) text = reason;
  }
  const long verified = SSL_get_verify_result(ssl);
  if (verified != X509_V_OK) text += std::string(": ") + X509_verify_cert_error_string(verified);
  return text;
}

}  // namespace net_detail

}  // namespace platform
