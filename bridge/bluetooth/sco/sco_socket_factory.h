#pragma once

#include <QString>

// Where the audio link gets its sockets: the kernel's SCO sockets in the
// program, a stand-in in tests. Addresses are "AA:BB:CC:DD:EE:FF" texts; an
// empty local address means any adapter. Every socket returned is
// non-blocking and close-on-exec and belongs to the caller; failures are
// negative errno values.
class IScoSocketFactory {
 public:
  virtual ~IScoSocketFactory() = default;

  // A socket from adapter `local` whose connect to `remote` has started:
  // it turns writable when the connect has finished, and ConnectError then
  // tells how.
  virtual int Connect(const QString& local, const QString& remote) = 0;
  // The errno a finished connect of `fd` ended with, 0 when it stands.
  virtual int ConnectError(int fd) = 0;
  // A socket listening for audio links to adapter `local`; readable when
  // one is waiting.
  virtual int Listen(const QString& local) = 0;
  // Takes a waiting link from `listener` and tells who opened it.
  virtual int Accept(int listener, QString* peer) = 0;

  // Whether adapter `local` can carry transparent data (wideband speech,
  // whose codec runs on the host); without it only CVSD is offered.
  virtual bool CanCarryTransparent(const QString& local) = 0;
  // Sockets made from now on carry transparent data (true) or CVSD as
  // 16-bit linear samples (false, the start).
  virtual void SetTransparent(bool on) = 0;
};
