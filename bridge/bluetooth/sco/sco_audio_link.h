#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>

#include "bridge/audio/call_sound.h"
#include "bridge/audio/sound_devices.h"
#include "bridge/bluetooth/hands_free_events.h"
#include "bridge/bluetooth/sco/sco_socket_factory.h"

// The synchronous audio link of one hands-free connection: while open it
// takes the audio link the phone opens (from that phone only, one at a
// time), and Connect opens one towards the phone. Either way OnAudioConnect
// reports it standing and OnAudioDisconnect its end, whoever ended it. A
// connect that does not come about is reported as OnCommandFailed("Audio",
// kErrorAudioUnavailable). With sound enabled, each link's sound goes
// to the desktop's sound server and back (CallSound); without, it is read
// and dropped.
//
// Lives on the thread that created it, which must run a Qt event loop.
// `sockets` and the events object must outlive it.
class ScoAudioLink : public QObject, public ICallSoundEvents {
 public:
  using DesktopVolumeHandler = std::function<void(bool speaker, int level)>;

  explicit ScoAudioLink(IScoSocketFactory* sockets);
  ~ScoAudioLink() override;
  ScoAudioLink(const ScoAudioLink&) = delete;
  ScoAudioLink& operator=(const ScoAudioLink&) = delete;

  void SetEvents(IHandsFreeEvents* events) { m_events = events; }
  // Carries the sound of the links from now on to `devices`, in streams
  // named `streamName`.
  void EnableSound(const SoundDevices& devices, const std::string& streamName);
  // The codec of the links from now on.
  void SetCodec(VoiceCodecId codec) { m_codec = codec; }
  VoiceCodecId Codec() const { return m_codec; }
  // The phone's volumes (0-15) for the speaker and the microphone.
  void SetVolume(bool speaker, int level);
  // Called when the user changes a stream's volume on the desktop.
  void SetDesktopVolumeHandler(DesktopVolumeHandler handler) { m_onDesktopVolume = std::move(handler); }
  // The sound of the standing link, null without one or without sound.
  CallSound* Sound() const { return m_sound.get(); }

  // ICallSoundEvents, from the link's own CallSound.
  void OnSoundServer(bool up) override;
  void OnSoundNote(const QString& text) override;
  void OnDesktopVolume(bool speaker, int level) override;

  // Begins taking the links `remote` opens to adapter `local` (empty: any).
  // Returns 0, or the reason the phone's links cannot be taken; Connect may
  // still be tried.
  int Open(const QString& local, const QString& remote);
  // Ends the audio and stops taking links.
  void Close();
  bool IsOpen() const { return m_open; }

  // 0 when the link is being made or stands; kErrorNotConnected before Open,
  // kErrorAudioNotSupported when this system has no Bluetooth audio sockets,
  // kErrorAudioUnavailable when the socket could not be made.
  int Connect();
  // Ends the audio (OnAudioDisconnect if it stood); 0 also without one.
  void Disconnect();
  bool IsConnected() const { return m_state == State::kConnected; }

 private:
  enum class State { kIdle, kConnecting, kConnected };

  void OnConnectFinished();
  void OnIncoming();
  void OnReadable();
  void Up(int fd);
  void DropLink();

  IScoSocketFactory* m_sockets;
  IHandsFreeEvents* m_events = nullptr;
  bool m_open = false;
  QString m_local;
  QString m_remote;
  int m_listener = -1;
  QPointer<QSocketNotifier> m_listenNotifier;
  State m_state = State::kIdle;
  int m_fd = -1;                         // the link, connecting or standing
  QPointer<QSocketNotifier> m_notifier;  // writable while connecting, readable once up
  std::optional<SoundDevices> m_soundDevices;  // none: the sound is dropped
  std::string m_streamName;
  VoiceCodecId m_codec = VoiceCodecId::kCvsd;
  int m_speakerLevel = 15;
  int m_micLevel = 15;
  DesktopVolumeHandler m_onDesktopVolume;
  std::unique_ptr<CallSound> m_sound;    // while a link stands, with sound enabled
  bool m_soundLost = false;              // the server went away during this link
};
