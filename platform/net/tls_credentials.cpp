/*
 * Builds the OpenSSL context behind CTlsCredentials and reads what a finished handshake tells of
 * the peer. Load configures the context step by step (version floor, TLS 1.2 suites, options,
 * authority, own chain and key, optional revocation list, required peer certificate) and returns
 * null at the first failure, with its reason in *problem. The helpers work on a session whose
 * handshake has run: one reads the peer's subject names, one turns a failure into a short reason,
 * and one verifies the peer's chain again against a credentials' current store.
 */
#include "platform/net/tls_credentials.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/net/tls_context.h"

namespace platform {

namespace {

// The text of one subject entry, or empty.
std::string EntryText(X509_NAME_ENTRY* entry) {
  // ASN1_STRING_to_UTF8 allocates a UTF-8 copy of the entry, whatever string type it holds, and
  // returns its length; a negative length means it failed, and the entry then reads as empty.
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

// TLS 1.2: ECDHE key exchange with AES-GCM or ChaCha20-Poly1305 only,
// the strongest first.
constexpr const char* kTls12Suites = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL:@STRENGTH";

// Adds the revocation list in `file` to the context's trust store and makes
// every peer certificate be checked against it.
bool LoadRevocationList(SSL_CTX* context, const std::string& file, std::string* problem) {
  // This is the context's own store, the one the authority is loaded into, so the list serves both
  // the handshakes and the later PeerStillTrusted checks.
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
  // X509_load_crl_file returns how many lists it read; below one means the file was missing,
  // unreadable or held no revocation list.
  if (lookup == nullptr || X509_load_crl_file(lookup, file.c_str(), X509_FILETYPE_PEM) < 1) {
    ERR_clear_error();
    *problem = "cannot use the revocation list " + file;
    return false;
  }
  // Without this flag the loaded list would not be consulted; with it, the peer's own certificate
  // (not its issuers) is looked up in the list.
  X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
  return true;
}

}  // namespace

CTlsCredentials::CTlsCredentials(Side side, std::unique_ptr<Context> context)
    : m_side(side), m_context(std::move(context)) {}

CTlsCredentials::~CTlsCredentials() = default;

std::shared_ptr<const CTlsCredentials> CTlsCredentials::Load(Side side, const TlsFiles& files,
                                                             std::string* problem,
                                                             const std::string& revocationFile) {
  auto context = std::make_unique<Context>(side == Side::kServer ? asio::ssl::context::tls_server
                                                                 : asio::ssl::context::tls_client);
  SSL_CTX* native = context->ssl.native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) {
    *problem = "TLS 1.2 is not available";
    return nullptr;
  }
  // Suites without forward secrecy or with CBC's padding are not offered.
  if (SSL_CTX_set_cipher_list(native, kTls12Suites) != 1) {
    *problem = "no TLS 1.2 suite with forward secrecy is available";
    return nullptr;
  }
  asio::error_code error;
  context->ssl.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::single_dh_use, error);
  if (side == Side::kServer) SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);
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
  // Compares the loaded private key with the certificate's public key; each file can load on its
  // own and still not form a pair.
  if (SSL_CTX_check_private_key(native) != 1) {
    *problem = "the key " + files.keyFile + " does not belong to " + files.certificateFile;
    return nullptr;
  }
  if (!revocationFile.empty() && !LoadRevocationList(native, revocationFile, problem)) return nullptr;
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
  // For errors of the TLS category the value is an OpenSSL error code, whose reason text replaces
  // the generic message.
  if (error.category() == asio::error::get_ssl_category()) {
    const char* reason = ERR_reason_error_string(static_cast<unsigned long>(error.value()));
    if (reason != nullptr) text = reason;
  }
  const long verified = SSL_get_verify_result(ssl);
  if (verified != X509_V_OK) text += std::string(": ") + X509_verify_cert_error_string(verified);
  return text;
}

bool PeerStillTrusted(SSL* ssl, const CTlsCredentials& credentials, std::string* reason) {
  X509* certificate = SSL_get1_peer_certificate(ssl);
  X509_STORE_CTX* check = X509_STORE_CTX_new();
  bool trusted = false;
  // Verification runs anew on the certificate and chain the peer sent in that handshake, against
  // the store of `credentials`, which may hold a newer authority or revocation list than the one
  // that admitted the session.
  if (certificate != nullptr && check != nullptr &&
      X509_STORE_CTX_init(check, SSL_CTX_get_cert_store(credentials.context().ssl.native_handle()), certificate,
                          SSL_get_peer_cert_chain(ssl)) == 1) {
    X509_STORE_CTX_set_purpose(check, X509_PURPOSE_SSL_CLIENT);
    // X509_verify_cert checks validity dates against the current time, so a certificate that has
    // expired since the handshake fails here too.
    trusted = X509_verify_cert(check) == 1;
    if (!trusted) *reason = std::string("certificate no longer valid: ") +
                            X509_verify_cert_error_string(X509_STORE_CTX_get_error(check));
  } else {
    *reason = "no certificate to check";
  }
  X509_STORE_CTX_free(check);
  X509_free(certificate);
  ERR_clear_error();
  return trusted;
}

}  // namespace net_detail

}  // namespace platform
