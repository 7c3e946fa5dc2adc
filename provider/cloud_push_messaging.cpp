/*
 * Asks a phone to place a call through a push service, using libcurl in two HTTP steps.
 * getRegistrationID posts the user ID as a form field to the query URL and takes the answer body
 * as the registration ID. sendGCMMessage then posts the JSON body from FormatPushBody, with the
 * server key in an Authorization header. Both transfers share the response bound in AppendResponse
 * and the CA file and timeouts from CloudPushSettings, and both write a readable outcome to the
 * status stream as well as the trace. gcm_makecall runs the two in order and stops at the first
 * failure, while MaskPushMessagePin keeps the PIN out of traces.
 */
#include "provider/cloud_push_messaging.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/config_store.h"
#include "common/trace_log.h"
#include "provider/cloud_push_body.h"
#include "provider/line_configuration.h"

namespace {

// A query answer must equal kUserNotFound exactly to count as unknown; kAccepted may appear
// anywhere in the send answer.
constexpr const char* kUserNotFound = "User not found";
constexpr const char* kAccepted = "\"success\":1";
constexpr long kConnectTimeoutSeconds = 10;
constexpr const char* kPinField = "||PIN=";
constexpr const char* kFieldEnd = "||";
constexpr const char* kPinMask = "****";

// These deleters free each libcurl object on every return path, early failures included.
struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MimeCleanup {
  void operator()(curl_mime* form) const { curl_mime_free(form); }
};
struct HeaderListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// The library's global set-up is needed once per process and never undone
// (the provider may be unloaded while another user of the library remains).
void InitCurlOnce() {
  static std::once_flag once;
  // call_once also keeps two lines that send at the same moment from running the global init
  // twice.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// The body of one answer, kept up to kMaxResponseSize bytes: a registration
// identifier or the push service's verdict is short, and a service that
// sends more must not fill the provider's memory.
struct ResponseBuffer {
  std::string body;
  bool tooLong = false;
};

constexpr size_t kMaxResponseSize = CGoogleCloudMessaging::kMaxResponseSize;

size_t AppendResponse(char* data, size_t size, size_t count, void* target) {
  auto* response = static_cast<ResponseBuffer*>(target);
  const size_t length = size * count;
  // The check compares against the room left instead of adding sizes, so it cannot overflow.
  // Example: with 4000 bytes held under a 4096-byte bound, a 100-byte chunk exceeds the 96 left
  // and ends the transfer.
  if (length > kMaxResponseSize - response->body.size()) {
    response->tooLong = true;
    return 0;  // fewer bytes than given: the library ends the transfer with an error
  }
  response->body.append(data, length);
  return length;
}

// The library's text for a failed transfer; an answer cut off at the bound
// says so instead of the library's generic write error.
std::string TransferError(CURLcode result, const ResponseBuffer& response) {
  if (response.tooLong) return "answer longer than " + std::to_string(kMaxResponseSize) + " bytes";
  return curl_easy_strerror(result);
}

bool UseGerman() {
  // Any nonzero Language value selects the German texts; the default 0 gives English.
  return readConfigDWORD(ProviderKeyPath(), "Language", 0) != 0;
}

const char* NotFoundText() {
  return UseGerman() ? "Die angegebene Cloud-ID wurde nicht gefunden!" : "Requested cloud-ID not found!";
}

const char* SentText() {
  return UseGerman() ? "Nachricht erfolgreich gesendet!" : "Message sent successfully!";
}

void SetCAFile(CURL* curl, const CloudPushSettings& settings) {
  // An empty CAFile leaves the library's default CA store in place.
  if (!settings.CAFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.CAFile.c_str());
}

// Neither service may hold a dial request for ever: a server that accepts
// the connection and never answers would block the line's request.
void SetTimeouts(CURL* curl, const CloudPushSettings& settings) {
  // The connect limit is the smaller of 10 s and the request timeout, so a 5 s request timeout
  // gives a 5 s connect limit. NOSIGNAL stops the library from using signals for timeouts, which
  // matters when several threads use it.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(kConnectTimeoutSeconds, settings.RequestTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings.RequestTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

}  // namespace

std::string MakeCallPushMessage(const std::string& number, const std::string& pin) {
  // Fields are joined with "||" and the text ends with "||", which MaskPushMessagePin uses to find
  // where the PIN ends; nothing is escaped.
  return "Action=MakeCall||PhoneNumber=" + number + "||PIN=" + pin + "||";
}

std::string MaskPushMessagePin(const std::string& text) {
  // The PIN lies between the first PIN field and the message's closing
  // separator, whatever the PIN or the number contain; masking all of that
  // never leaves a part of it.
  const size_t start = text.find(kPinField);
  // Without a PIN field the text is returned unchanged.
  if (start == std::string::npos) return text;
  const size_t pinStart = start + std::char_traits<char>::length(kPinField);
  // rfind takes the last separator, so a PIN that contains "||" is still masked whole:
  // "Action=MakeCall||PhoneNumber=1||PIN=12||34||" becomes
  // "Action=MakeCall||PhoneNumber=1||PIN=****||".
  const size_t pinEnd = text.rfind(kFieldEnd);
  // A last separator that lies before the PIN, as in "a||PIN=1234", masks everything after the
  // field and appends nothing.
  if (pinEnd == std::string::npos || pinEnd < pinStart) return text.substr(0, pinStart) + kPinMask;
  return text.substr(0, pinStart) + kPinMask + text.substr(pinEnd);
}

bool CGoogleCloudMessaging::getRegistrationID(std::ostream& status, std::string& registrationID,
                                              const std::string& userID, const std::string& queryURL,
                                              const CloudPushSettings& settings) {
  TraceStream(INFO) << "getRegistrationID: UserID: " << userID << std::endl;
  ResponseBuffer response;

  InitCurlOnce();
  CurlHandle curl(curl_easy_init());
  if (!curl) {
    TraceStream(ERROR) << "getRegistrationID(): curl_easy_init() failed" << std::endl;
    return false;
  }
  std::unique_ptr<curl_mime, MimeCleanup> form(curl_mime_init(curl.get()));
  curl_mimepart* field = curl_mime_addpart(form.get());
  curl_mime_name(field, "userid");
  curl_mime_data(field, userID.c_str(), userID.size());

  TraceStream(INFO) << "getRegistrationID(): URL set to: " << queryURL << std::endl;
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendResponse);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl.get(), CURLOPT_URL, queryURL.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
  SetCAFile(curl.get(), settings);
  SetTimeouts(curl.get(), settings);

  const CURLcode result = curl_easy_perform(curl.get());
  if (result != CURLE_OK) {
    const std::string error = TransferError(result, response);
    TraceStream(ERROR) << "getRegistrationID(): curl_easy_perform() failed: " << error << std::endl;
    status << "Error while getting GCM-RegistrationID: " << error;
    return false;
  }
  // Any other successful answer, an empty one included, is taken as the registration ID.
  if (response.body == kUserNotFound) {
    TraceStream(WARNING) << "getRegistrationID(): User not registered" << std::endl;
    status << NotFoundText() << std::endl;
    return false;
  }
  registrationID = std::move(response.body);
  TraceStream(INFO) << "getRegistrationID(): User registered with ID: [" << registrationID << "]"
                    << std::endl;
  return true;
}

bool CGoogleCloudMessaging::sendGCMMessage(int timeToLive, std::ostream& status, const std::string& serverKey,
                                           const std::string& registrationID, const std::string& message,
                                           const CloudPushSettings& settings) {
  TraceStream(DEBUG) << "Init postData" << std::endl;
  const std::string authorization = "Authorization:key=" + serverKey;
  std::unique_ptr<curl_slist, HeaderListCleanup> headers(curl_slist_append(nullptr, authorization.c_str()));
  if (headers) {
    curl_slist* extended = curl_slist_append(headers.get(), "Content-Type:application/json");
    // If the second append fails, the whole list is freed, so the request never goes out with only
    // part of its headers.
    if (extended == nullptr) headers.reset();
  }
  if (!headers) {
    TraceStream(ERROR) << "sendGCMMessage: header list could not be built" << std::endl;
    return false;
  }

  // The body that is sent is built once, and a second copy with the PIN masked is built only for
  // the trace.
  const std::string body = FormatPushBody(registrationID, timeToLive, message);
  // The body carries the PIN: the trace gets it masked.
  TraceStream(INFO) << "postData: " << FormatPushBody(registrationID, timeToLive, MaskPushMessagePin(message))
                    << std::endl;
  TraceStream(DEBUG) << "Init curl" << std::endl;

  InitCurlOnce();
  CurlHandle curl(curl_easy_init());
  if (!curl) {
    TraceStream(ERROR) << "sendGCMMessage: curl_easy_init() failed" << std::endl;
    return false;
  }
  ResponseBuffer response;
  // Peer verification stays on unless the settings switch it off.
  if (!settings.VerifyPeer) {
    TraceStream(WARNING) << "sendGCMMessage: peer verification switched off" << std::endl;
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 0L);
  }
  SetCAFile(curl.get(), settings);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendResponse);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl.get(), CURLOPT_URL, settings.SendURL.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // The size is set explicitly so the library does not measure the body with strlen; body must
  // outlive curl_easy_perform, because POSTFIELDS points into it.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  SetTimeouts(curl.get(), settings);

  bool sent = false;
  const CURLcode result = curl_easy_perform(curl.get());
  if (result != CURLE_OK) {
    const std::string error = TransferError(result, response);
    TraceStream(ERROR) << "sendGCMMessage failed: " << error << std::endl;
    status << "Error sending Push Notification: " << std::endl << error;
  } else {
    TraceStream(INFO) << "sendGCMMessage Result: " << response.body << std::endl;
    // No fail-on-error option is set, so an HTTP error answer also reaches this check and counts
    // as sent only if it contains the accepted marker.
    if (response.body.find(kAccepted) != std::string::npos) {
      TraceStream(INFO) << "Message sent successfully!" << std::endl;
      status << SentText() << std::endl;
      sent = true;
    } else {
      TraceStream(ERROR) << "Connection failed: " << response.body << std::endl;
      status << "Connection failed: " << response.body << std::endl;
    }
  }
  TraceStream(DEBUG) << "Curl cleanup" << std::endl;
  return sent;
}

bool gcm_makecall(int timeToLive, std::ostream& status, const std::string& userID, const std::string& pin,
                  const std::string& number, const std::string& queryURL, const CloudPushSettings& settings) {
  FunctionTrace trace("gcm_makecall()");
  const std::string message = MakeCallPushMessage(number, pin);
  TraceStream(INFO) << "gcm_userid: " << userID << std::endl;
  std::string registrationID;
  // A failed lookup has already written its reason to status, so the send is skipped.
  if (!CGoogleCloudMessaging::getRegistrationID(status, registrationID, userID, queryURL, settings))
    return false;
  return CGoogleCloudMessaging::sendGCMMessage(timeToLive, status, settings.ServerKey, registrationID,
                                               message, settings);
}
