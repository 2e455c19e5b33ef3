#include "shell/single_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QVariant>

namespace tarvex::shell {

namespace {

// How long a start waits for the running instance, and how long the running
// instance waits for a start to finish its line.
constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 2000;
constexpr int kLineMs = 5000;

// Whether the process at the other end of `socket` runs as this user. The
// socket's folder and mode already keep others out; this holds even where
// they would not.
bool sameUser(const QLocalSocket& socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  const auto descriptor = static_cast<int>(socket.socketDescriptor());
  return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         size == sizeof peer && peer.uid == ::getuid();
}

}  // namespace

QString SingleInstance::socketPath(const QString& name) {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + u'/' + name +
         QStringLiteral(".socket");
}

bool SingleInstance::canForward(const QString& link) {
  const QByteArray bytes = link.toUtf8();
  return static_cast<std::size_t>(bytes.size()) < kMaxLineBytes && !bytes.contains('\n');
}

SingleInstance::SingleInstance() : server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isListening() const { return server_->isListening(); }

std::unique_ptr<SingleInstance> SingleInstance::start(const QString& path, const QString& link,
                                                      Role* role) {
  *role = Role::forwarded;
  if (forward(path, link)) {
    return nullptr;
  }
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  if (!instance->server_->listen(path)) {
    // Another start may have begun listening since; else the socket is left
    // over from an instance that ended without removing it.
    if (forward(path, link)) {
      return nullptr;
    }
    QLocalServer::removeServer(path);
    instance->server_->listen(path);
  }
  *role = Role::primary;
  return instance;
}

bool SingleInstance::forward(const QString& path, const QString& link) {
  if (!canForward(link)) {
    return false;
  }
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kConnectMs)) {
    return false;
  }
  const QByteArray line = link.toUtf8() + '\n';
  if (socket.write(line) != line.size()) {
    return false;
  }
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(kWriteMs)) {
      return false;
    }
  }
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) {
    socket.waitForDisconnected(kConnectMs);
  }
  return true;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!sameUser(*socket)) {
      socket->abort();
      continue;
    }
    // A start that never ends its line is dropped.
    QTimer::singleShot(kLineMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    read(socket);
  }
}

void SingleInstance::read(QLocalSocket* socket) {
  QByteArray buffer = socket->property("line").toByteArray();
  buffer += socket->read(static_cast<qint64>(kMaxLineBytes) - buffer.size());
  const qsizetype end = buffer.indexOf('\n');
  if (end < 0) {
    if (static_cast<std::size_t>(buffer.size()) >= kMaxLineBytes) {
      socket->abort();
    } else {
      socket->setProperty("line", buffer);
    }
    return;
  }
  // One line per start: whatever follows it is not read.
  QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
  socket->setProperty("line", QVariant());
  socket->disconnectFromServer();
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString link = decode(QByteArrayView(buffer).first(end));
  if (decode.hasError()) {
    return;
  }
  emit activationRequested();
  if (!link.isEmpty()) {
    emit linkReceived(link);
  }
}

}  // namespace tarvex::shell
