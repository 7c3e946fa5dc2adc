/*
 * Keeps a call's six party texts behind one mutex. Each setter replaces a single field under the
 * lock, and GetTexts returns a copy, so a reader always sees the texts as they stood at one
 * moment.
 */
#include "provider/tapi_call.h"

bool TapiCall::IsPresent() const {
  // The state is read once from the atomic; every other state, including DIALING, counts as
  // present.
  const DWORD state = GetCallState();
  return state != LINECALLSTATE_IDLE && state != LINECALLSTATE_UNKNOWN;
}

CallPartyTexts TapiCall::GetTexts() const {
  std::lock_guard lock(m_textsMutex);
  // Returned by value, so the copy stays valid after the lock is released while other threads keep
  // changing the texts.
  return m_texts;
}

void TapiCall::SetTexts(const CallPartyTexts& texts) {
  std::lock_guard lock(m_textsMutex);
  m_texts = texts;
}

void TapiCall::SetCallerID(const std::string& text) {
  std::lock_guard lock(m_textsMutex);
  m_texts.CallerID = text;
}

void TapiCall::SetCallerIDName(const std::string& text) {
  std::lock_guard lock(m_textsMutex);
  m_texts.CallerIDName = text;
}

void TapiCall::SetCalledID(const std::string& text) {
  std::lock_guard lock(m_textsMutex);
  m_texts.CalledID = text;
}

void TapiCall::SetCalledIDName(const std::string& text) {
  std::lock_guard lock(m_textsMutex);
  m_texts.CalledIDName = text;
}

void TapiCall::SetConnectedID(const std::string& text) {
  std::lock_guard lock(m_textsMutex);
  m_texts.ConnectedID = text;
}

void TapiCall::SetConnectedIDName(const std::string& text) {
  std::lock_guard lock(m_textsMutex);
  m_texts.ConnectedIDName = text;
}
