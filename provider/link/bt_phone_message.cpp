/*
 * Registers Action and Parameter with the record framework under those names, so its XML reading
 * and writing fill and emit exactly those two fields.
 */
#include "provider/link/bt_phone_message.h"

#include <utility>

BTPhoneMessage::BTPhoneMessage() {
  addMember("Action", &Action);
  addMember("Parameter", &Parameter);
}

BTPhoneMessage::BTPhoneMessage(int action, std::string parameter) : BTPhoneMessage() {
  Action.set(action);
  Parameter.set(std::move(parameter));
}

bool ReadBTPhoneMessage(const std::string& text, BTPhoneMessage* message) {
  return !text.empty() && message->fromXML(text);
}
