#pragma once

#include <string>

#include "provider/line_configuration.h"

// Where and how the cloud push is delivered: values of the provider key
// Software\Zentavrix\Quorvanta, read afresh for every push so an operator's
// change applies to the next call. Every value has a built-in default.

// "PushSendURL": the push service's send endpoint.
inline constexpr const char* kDefaultPushSendURL = "https://gcm-http.googleapis.com/gcm/send";
// "PushServerKey": the API key the push service knows this provider by.
inline constexpr const char* kDefaultPushServerKey = "PtYgjmUhBel31iEl2hpChYgCfrL1spNxnyVmihA";

struct CloudPushSettings {
  std::string SendURL = kDefaultPushSendURL;
  std::string ServerKey = kDefaultPushServerKey;
  // "DefaultQueryPath": the registration query address for lines whose
  // "QueryPath" is empty.
  std::string DefaultQueryPath = kDefaultQueryPath;
  // "PushVerifyPeer" (DWORD, default 1): whether the push endpoint's
  // certificate must be trusted. Off only for a service with a private
  // certificate that cannot be named in "PushCAFile".
  bool VerifyPeer = true;
  // "PushCAFile": a PEM file of certificates trusted for both requests;
  // empty trusts the system's certificate store.
  std::string CAFile;
  // Longest time one request may take, connection included; a dial request
  // waits for the push, so a service that never answers must not hold it.
  long RequestTimeoutSeconds = 30;
};

// The settings as the provider key holds them now, with the defaults for
// absent values.
CloudPushSettings LoadCloudPushSettings();
