#pragma once

#include <QObject>
#include <QString>

#include "console/client/tapi_server_client_interface.h"

// The lines page's listener of the service client. The client calls it on
// its own threads; it only emits signals, which reach the window's thread
// queued, so no widget is touched from another thread.
class ClientSignalBridge : public QObject, public ITapiServerClientInterface {
  Q_OBJECT

 public:
  explicit ClientSignalBridge(QObject* parent = nullptr) : QObject(parent) {}

  void OnConnected() override { emit connected(); }
  void OnConnectionFailed(int32_t errorCode, const std::string& text) override {
    emit connectionFailed(errorCode, QString::fromStdString(text));
  }
  void OnCallStateInfo(CCallStateInfo&) override {}
  // The configuration is read on the window's thread under the client's
  // lock; here only the news is passed on.
  void OnServerConfiguration(CServerConfiguration&, bool restartCarriedOut) override {
    emit serverConfigurationReceived(restartCarriedOut);
  }

 signals:
  void connected();
  void connectionFailed(int errorCode, const QString& text);
  void serverConfigurationReceived(bool restartCarriedOut);
};
