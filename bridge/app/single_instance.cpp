/*
 * Keeps one bridge per user and system root by combining a file lock with a local socket. Claim
 * takes a non-blocking exclusive lock on the lock file. The holder listens on the socket and runs
 * its callback for each connection. A later process that finds the lock taken only connects to
 * that socket, retrying until a deadline, and then reports whether anyone answered. The destructor
 * stops listening and closes the lock descriptor, which releases the lock.
 */
#include "bridge/app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

namespace {

// How long a later start tries to reach the first one, which may be just
// starting up and not listening yet.
constexpr int kAskTimeoutMs = 5000;

}  // namespace

// Both paths share the folder and name and differ only in their suffix, so every start with the
// same folder and name meets the same lock and socket.
SingleInstance::SingleInstance(QString folder, QString name)
    : m_lockPath(folder + QLatin1Char('/') + name + QStringLiteral(".lock")),
      m_socketPath(folder + QLatin1Char('/') + name + QStringLiteral(".socket")) {
  // The folder must exist before Claim can create the lock file in it.
  QDir().mkpath(folder);
}

// Closing the descriptor releases the flock, so the next start can become the first.
SingleInstance::~SingleInstance() {
  m_server.close();
  if (m_lockFd >= 0) ::close(m_lockFd);
}

SingleInstance::Role SingleInstance::Claim(std::function<void()> onAnotherStart) {
  // O_CREAT lets the first start create the file; 0600 keeps it to the user.
  m_lockFd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_lockFd < 0) return Role::kFailed;
  int result = 0;
  // LOCK_NB makes a held lock fail at once instead of waiting; only EINTR is retried.
  while ((result = ::flock(m_lockFd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    ::close(m_lockFd);
    m_lockFd = -1;
    // Any lock failure other than EINTR is treated as another holder and leads to asking it.
    return AskTheFirst() ? Role::kSecond : Role::kSecondUnanswered;
  }
  // The callback is kept only by the holder; a later start never runs it.
  m_onAnotherStart = std::move(onAnotherStart);
  // The lock is ours, so a socket file left there is a dead process's.
  QLocalServer::removeServer(m_socketPath);
  // The socket is limited to the user's own access.
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&m_server, &QLocalServer::newConnection, this, [this] {
    // Each pending connection stands for one later start, so the callback runs once per
    // connection, and every queued connection is drained.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
      socket->disconnectFromServer();
      socket->deleteLater();
      if (m_onAnotherStart) m_onAnotherStart();
    }
  });
  m_server.listen(m_socketPath);
  return Role::kFirst;
}

bool SingleInstance::AskTheFirst() const {
  const QDeadlineTimer deadline(kAskTimeoutMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // The wait is capped by the time left, with at least 1 ms.
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      socket.disconnectFromServer();
      return true;
    }
    // The first may not be listening yet, so another try follows after 50 ms until the 5 s
    // deadline.
    QThread::msleep(50);
  }
  return false;
}
