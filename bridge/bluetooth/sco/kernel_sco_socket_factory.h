#pragma once

#include "bridge/bluetooth/sco/sco_socket_factory.h"

// The kernel's SCO sockets (AF_BLUETOOTH, SOCK_SEQPACKET). On a kernel
// without Bluetooth every operation fails with -EAFNOSUPPORT.
class KernelScoSocketFactory : public IScoSocketFactory {
 public:
  int Connect(const QString& local, const QString& remote) override;
  int ConnectError(int fd) override;
  int Listen(const QString& local) override;
  int Accept(int listener, QString* peer) override;
  bool CanCarryTransparent(const QString& local) override;
  void SetTransparent(bool on) override { m_transparent = on; }

 private:
  bool m_transparent = false;
};
