#pragma once

#include <functional>

#include <QLocalServer>
#include <QObject>
#include <QString>

// One Hollisand per user and system root, so that two bridges never serve
// the same line. The first start holds an advisory lock on "<folder>/<name>.lock"
// (the kernel drops it when the process ends, however it ends) and listens
// on the socket "<folder>/<name>.socket"; a later start finds the lock taken,
// connects to the socket, which asks the first to bring its window back,
// and then ends. `folder` should be the user's runtime directory (private to
// the user). Runs on the thread of the Qt event loop.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    kFirst,   // this process is the one; onAnotherStart runs for each later start
    kSecond,  // another process is the one and was asked to show its window
    kSecondUnanswered,  // another process holds the lock but did not answer
    kFailed,  // the lock file cannot be made (this process goes on alone)
  };

  SingleInstance(QString folder, QString name);
  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock or asks its holder to show itself. `onAnotherStart` must
  // stay callable while this object lives.
  Role Claim(std::function<void()> onAnotherStart);

 private:
  bool AskTheFirst() const;

  QString m_lockPath;
  QString m_socketPath;
  int m_lockFd = -1;  // held open while this process is the one
  QLocalServer m_server;
  std::function<void()> m_onAnotherStart;
};
