/*
 * Converts phone messages to and from JSON text through jansson: members live as name-value pairs
 * in insertion order, Serialize turns them into a JSON object of strings, and Parse accepts only
 * an object with a string message type, keeping its string members.
 */
#include "provider/phone_message.h"

#include <cstdlib>
#include <memory>
#include <sstream>

#include <jansson.h>

namespace phone {

namespace {

// Deleter for JsonPtr, so each jansson value is released with json_decref on every return path.
struct JsonRelease {
  void operator()(json_t* value) const { json_decref(value); }
};
using JsonPtr = std::unique_ptr<json_t, JsonRelease>;

}  // namespace

PhoneMessage& PhoneMessage::Set(std::string_view name, std::string_view value) {
  for (auto& member : m_members) {
    if (member.first == name) {
      member.second = value;
      return *this;
    }
  }
  m_members.emplace_back(name, value);
  return *this;
}

// The returned pointer points into m_members; a later Set that appends may reallocate the vector
// and leave it dangling.
const std::string* PhoneMessage::Get(std::string_view name) const {
  for (const auto& member : m_members) {
    if (member.first == name) {
      return &member.second;
    }
  }
  return nullptr;
}

std::string PhoneMessage::Type() const {
  const std::string* type = Get(kMessageType);
  return type != nullptr ? *type : std::string();
}

std::string PhoneMessage::Serialize() const {
  JsonPtr object(json_object());
  for (const auto& [name, value] : m_members) {
    json_object_set_new(object.get(), name.c_str(), json_stringn(value.data(), value.size()));
  }
  char* text = json_dumps(object.get(), 0);
  if (text == nullptr) {
    return {};
  }
  std::string result(text);
  std::free(text);
  return result;
}

ParseResult PhoneMessage::Parse(std::string_view text, PhoneMessage* message, std::string* error) {
  json_error_t jsonError{};
  JsonPtr value(json_loadb(text.data(), text.size(), 0, &jsonError));
  if (!value) {
    if (error != nullptr) {
      std::ostringstream out;
      out << "Column: " << jsonError.column << ", Line: " << jsonError.line << ",  Position: " << jsonError.position
          << ", Source: " << jsonError.source << ", Text: " << jsonError.text;
      *error = out.str();
    }
    return ParseResult::kNotJson;
  }
  // An object without a string message type is rejected without filling *error, which only
  // describes kNotJson.
  if (!json_is_object(value.get()) || !json_is_string(json_object_get(value.get(), std::string(kMessageType).c_str()))) {
    return ParseResult::kNotMessage;
  }
  // Built in a local and moved into *message only at the end, so *message is left unchanged on
  // both failure results.
  PhoneMessage parsed;
  const char* name = nullptr;
  json_t* member = nullptr;
  json_object_foreach(value.get(), name, member) {
    if (json_is_string(member)) {
      parsed.Set(name, std::string_view(json_string_value(member), json_string_length(member)));
    }
  }
  *message = std::move(parsed);
  return ParseResult::kOk;
}

}  // namespace phone
