#pragma once

#include <QString>

// What the phone's audio gateway reports to the hands-free unit. Every call
// arrives on the window thread (the thread that owns the backend).
class IHandsFreeEvents {
 public:
  virtual ~IHandsFreeEvents() = default;

  virtual void OnRinging() = 0;       // an incoming call rings
  virtual void OnOutgoingCall() = 0;  // a call is being set up from the phone
  virtual void OnOngoingCall() = 0;   // a call is connected
  virtual void OnStandBy() = 0;       // no call any more
  // Calling line identification; either may be empty.
  virtual void OnCLIP(const QString& number, const QString& name) = 0;
  virtual void OnBattery(int level) = 0;  // 0 to 5
  virtual void OnOperator(const QString& name) = 0;
  virtual void OnNetworkAvailable() = 0;
  virtual void OnNetworkUnavailable() = 0;
  virtual void OnRoaming(bool roaming) = 0;
  virtual void OnAudioConnect() = 0;
  virtual void OnAudioDisconnect() = 0;
  // The desktop's sound server carries the call's sound (true) or is
  // missing (false: the call goes on, the sound comes back with the server).
  virtual void OnSoundServer(bool /*up*/) {}
  // A line about the sound for the protocol list (the codec chosen, a
  // packet dropped, the server lost and back).
  virtual void OnSoundNote(const QString& /*text*/) {}
  // A command the phone refused (kErrorRefused) or never answered
  // (kErrorTimeout); `command` is its AT text ("ATD", "ATA", "AT+CHUP"...),
  // or "Audio" for an audio link that did not come about.
  virtual void OnCommandFailed(const QString& command, int error) = 0;
  // The answer to RequestManufacturer/RequestModel: error 0 and the text, or
  // the error and an empty text.
  virtual void OnManufacturer(int error, const QString& text) = 0;
  virtual void OnModel(int error, const QString& text) = 0;
};
