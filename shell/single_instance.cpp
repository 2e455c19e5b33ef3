#include "shell/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QVariant>
#include <cerrno>
#include <cstring>

namespace tarvex::shell {

namespace {

// How long a start waits for the running instance, and how long the running
// instance waits for a start to finish its line.
constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 2000;
constexpr int kLineMs = 5000;

// Whether the process at the other end of the connected `descriptor` runs as
// this user. The socket's folder and mode already keep others out; this holds
// even where they would not.
bool sameUser(int descriptor) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         size == sizeof peer && peer.uid == ::getuid();
}

// Whether `path` fits a socket address, its terminating zero included.
bool fitsAddress(const QByteArray& path) {
  return static_cast<std::size_t>(path.size()) < sizeof(sockaddr_un::sun_path);
}

// Removes what is at `name` only when it is a socket of this user, as an
// instance that ended without removing its own leaves behind. A link is
// never followed and anything else is left where it is: the start then goes
// on without a listener.
void removeLeftover(const QByteArray& name) {
  struct stat info {};
  if (::lstat(name.constData(), &info) == 0 && S_ISSOCK(info.st_mode) &&
      info.st_uid == ::getuid()) {
    ::unlink(name.constData());
  }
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

SingleInstance::~SingleInstance() {
  if (listener_ < 0) {
    return;
  }
  delete notifier_;
  ::close(listener_);
  struct stat info {};
  if (::lstat(path_.constData(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
    ::unlink(path_.constData());
  }
}

bool SingleInstance::isListening() const { return listener_ >= 0; }

std::unique_ptr<SingleInstance> SingleInstance::start(const QString& path, const QString& link,
                                                      Role* role) {
  *role = Role::forwarded;
  if (forward(path, link)) {
    return nullptr;
  }
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  if (!instance->listen(path)) {
    // Another start may have begun listening since; else the socket is left
    // over from an instance that ended without removing it.
    if (forward(path, link)) {
      return nullptr;
    }
    removeLeftover(QFile::encodeName(path));
    instance->listen(path);
  }
  *role = Role::primary;
  return instance;
}

// The socket is made in a folder of its own that only this user may enter,
// made reachable for this user only, and then given its name: a link fails
// where the name is taken, so a socket that another start made a moment
// before is never replaced. The listener is our own, not Qt's server, which
// stops listening and removes the socket once an accept fails for want of
// descriptors.
bool SingleInstance::listen(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  QByteArray folder = name + ".XXXXXX";
  if (!fitsAddress(name) || !fitsAddress(folder + "/s") || ::mkdtemp(folder.data()) == nullptr) {
    return false;
  }
  const QByteArray temporary = folder + "/s";
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, temporary.constData(), static_cast<std::size_t>(temporary.size()));
  const bool made =
      descriptor >= 0 &&
      ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::chmod(temporary.constData(), S_IRUSR | S_IWUSR) == 0 &&
      ::listen(descriptor, SOMAXCONN) == 0 && ::link(temporary.constData(), name.constData()) == 0;
  ::unlink(temporary.constData());
  ::rmdir(folder.constData());
  if (!made) {
    if (descriptor >= 0) {
      ::close(descriptor);
    }
    return false;
  }
  struct stat info {};
  if (::lstat(name.constData(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  listener_ = descriptor;
  path_ = name;
  notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::accept);
  return true;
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

// Sanitized builds check an object's dynamic type at its first use through a
// descriptor of their own, and here there may be none left: the two functions
// that run out of descriptors go unchecked.
__attribute__((no_sanitize("vptr"))) void SingleInstance::accept() {
  for (;;) {
    const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (descriptor < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // No descriptor (or memory) for the start that waits: it stays in
        // the queue, later ones are refused once the queue is full, and the
        // listener tries again in a moment rather than spinning.
        notifier_->setEnabled(false);
        QTimer::singleShot(kAcceptRetryMs, this, &SingleInstance::resume);
      }
      return;
    }
    if (!sameUser(descriptor)) {
      ::close(descriptor);
      continue;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      ::close(descriptor);
      delete socket;
      continue;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A start that never ends its line is dropped.
    QTimer::singleShot(kLineMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    read(socket);
  }
}

__attribute__((no_sanitize("vptr"))) void SingleInstance::resume() { notifier_->setEnabled(true); }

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
