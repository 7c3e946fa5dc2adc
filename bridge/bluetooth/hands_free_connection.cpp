/*
 * Holds the hands-free state shared by the backends. Begin drops any earlier engine, builds a
 * HandsFreeAtEngine on the given socket, wires its codec and volume callbacks into the audio link
 * and starts the AT dialogue. The dialogue's result either marks the connection connected and
 * opens the audio, or goes to Fail. End and Fail both run DropEngine, which closes the audio and
 * the engine, before the state returns to disconnected. Commands pass through to the engine and
 * return kErrorNotConnected when there is none.
 */
#include "bridge/bluetooth/hands_free_connection.h"

#include <unistd.h>

#include "bridge/bluetooth/bluetooth_errors.h"

HandsFreeConnection::HandsFreeConnection(IScoSocketFactory* audioSockets) : m_audioSockets(audioSockets) {
  // Without a socket factory there is no ScoAudioLink, and each m_audio use below checks for it.
  if (!audioSockets) return;
  m_audio = std::make_unique<ScoAudioLink>(audioSockets);
  // A volume change made on the desktop goes to the phone through the engine, when one exists.
  m_audio->SetDesktopVolumeHandler([this](bool speaker, int level) {
    if (m_engine) m_engine->SendVolume(speaker, level);
  });
}

void HandsFreeConnection::EnableSound(const SoundDevices& devices, const std::string& streamName) {
  if (m_audio) m_audio->EnableSound(devices, streamName);
}

HandsFreeConnection::~HandsFreeConnection() {
  if (m_audio) m_audio->SetEvents(nullptr);
  // Deletes a live engine at once; an engine dropped earlier is already null here and is left to
  // its pending deleteLater.
  delete m_engine.data();
}

void HandsFreeConnection::SetEvents(IBluetoothEvents* events) {
  m_events = events;
  if (m_audio) m_audio->SetEvents(events);
}

void HandsFreeConnection::SetAudioEnds(const QString& local, const QString& remote) {
  m_audioLocal = local;
  m_audioRemote = remote;
}

void HandsFreeConnection::Begin(int fd) {
  DropEngine();
  m_state = ClientState::kConnecting;
  // With no events object nobody could hear the outcome, so the socket is closed and no engine is
  // built.
  if (m_events == nullptr) {
    ::close(fd);
    return;
  }
  m_engine = new HandsFreeAtEngine(fd, m_events);
  m_engine->SetReplyTimeout(m_replyTimeout);
  // Each connection starts on CVSD; wideband only where the adapter has it.
  if (m_audio) {
    // Reset here because a previous connection may have left mSBC and the transparent setting on.
    m_audio->SetCodec(VoiceCodecId::kCvsd);
    m_audioSockets->SetTransparent(false);
  }
  // Wideband is offered only when there is an audio link and the kernel accepts the transparent
  // setting on this adapter.
  m_engine->SetWideband(m_audio && m_audioSockets->CanCarryTransparent(m_audioLocal));
  m_engine->SetAudioCallbacks(
      [this](int codec) {
        if (!m_audio) return;
        // Any codec other than mSBC falls back to CVSD.
        const bool wideband = codec == HandsFreeAtEngine::kCodecMsbc;
        m_audio->SetCodec(wideband ? VoiceCodecId::kMsbc : VoiceCodecId::kCvsd);
        m_audioSockets->SetTransparent(wideband);
        if (m_events) m_events->OnSoundNote(wideband ? QStringLiteral("Audio: Codec mSBC (16 kHz)")
                                                     : QStringLiteral("Audio: Codec CVSD (8 kHz)"));
      },
      [this](bool speaker, int level) {
        if (m_audio) m_audio->SetVolume(speaker, level);
      });
  m_engine->Start(
      [this](int result) {
        // A failed setup goes to Fail, which reports OnConnect(result) rather than OnDisconnect.
        if (result != bluetooth::kSuccess) return Fail(result);
        m_state = ClientState::kConnected;
        // Without audio the calls still work, the sound stays on the phone.
        if (m_audio) m_audio->Open(m_audioLocal, m_audioRemote);
        if (m_events) m_events->OnConnect(bluetooth::kSuccess);
      },
      [this] { End(bluetooth::kErrorNotReachable); });
}

void HandsFreeConnection::Fail(int result) {
  DropEngine();
  m_state = ClientState::kDisconnected;
  if (m_events) m_events->OnConnect(result);
}

void HandsFreeConnection::End(int reason) {
  // Read before DropEngine, so a second End after the first stays silent.
  const bool wasUp = m_state != ClientState::kDisconnected;
  DropEngine();
  m_state = ClientState::kDisconnected;
  if (wasUp && m_events) m_events->OnDisconnect(reason);
}

void HandsFreeConnection::DropEngine() {
  if (m_audio) m_audio->Close();
  if (m_engine) {
    m_engine->Close();
    // Uses deleteLater rather than delete because this may run inside one of the engine's own
    // callbacks.
    m_engine->deleteLater();
  }
  m_engine = nullptr;
}

int HandsFreeConnection::CallNumber(const QString& number) {
  return m_engine ? m_engine->Dial(number.toStdString()) : bluetooth::kErrorNotConnected;
}
int HandsFreeConnection::AnswerCall() { return m_engine ? m_engine->Answer() : bluetooth::kErrorNotConnected; }

// Hanging up takes the sound off the PC at once, whatever the phone answers.
int HandsFreeConnection::CancelCall() {
  if (!m_engine) return bluetooth::kErrorNotConnected;
  const int result = m_engine->HangUp();
  // The audio is dropped only when the hang-up command was sent successfully.
  if (result == bluetooth::kSuccess && m_audio) m_audio->Disconnect();
  return result;
}

int HandsFreeConnection::RequestManufacturer() {
  return m_engine ? m_engine->RequestManufacturer() : bluetooth::kErrorNotConnected;
}
int HandsFreeConnection::RequestModel() {
  return m_engine ? m_engine->RequestModel() : bluetooth::kErrorNotConnected;
}

int HandsFreeConnection::AudioCommand(const std::function<int()>& command) {
  // Audio commands need a finished service-level connection; kConnecting is not enough.
  if (m_state != ClientState::kConnected) return bluetooth::kErrorNotConnected;
  if (!m_audio) return bluetooth::kErrorAudioUnavailable;
  return command();
}

int HandsFreeConnection::ConnectAudio() {
  return AudioCommand([this] { return m_audio->Connect(); });
}

int HandsFreeConnection::DisconnectAudio() {
  return AudioCommand([this] {
    m_audio->Disconnect();
    return bluetooth::kSuccess;
  });
}
