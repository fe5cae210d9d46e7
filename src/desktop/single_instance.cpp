#include "desktop/single_instance.h"

#include <QLocalSocket>

namespace quvix::desktop {

namespace {

constexpr const char* kInstanceId = "5b0e2f7c-8d4a-4c1e-9a3b-6f2d1e7c4a90";
constexpr const char* kWake = "show\n";  // for a reader of the socket; the connection itself wakes

}  // namespace

QString InstanceName(int port) { return QString("%1-%2").arg(kInstanceId).arg(port); }

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {}

bool SingleInstance::HandOver() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(3000)) return false;
  socket.write(kWake);
  socket.flush();
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::Listen(std::function<void()> wake) {
  wake_ = std::move(wake);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a copy that crashed answers nobody: take its place.
  if (!server_.listen(name_)) {
    QLocalServer::removeServer(name_);
    if (!server_.listen(name_)) return false;
  }
  // Only a later launch of ours connects here, and what it says does not matter: every
  // connection is a wake-up, so a message that arrives with the connection cannot be missed.
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (wake_) wake_();
    }
  });
  return true;
}

}  // namespace quvix::desktop
