// One running application per user: the first start listens on a local
// socket in the user's runtime folder ($XDG_RUNTIME_DIR), which only the same
// user may reach; a later start hands its link to it as one UTF-8 line and
// ends. Main thread only.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <memory>

class QLocalSocket;
class QSocketNotifier;

namespace tarvex::shell {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The longest line a start may hand over, newline included.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;
  // How long the listener rests when no descriptor is left for a start that
  // is waiting; the start waits in the socket's queue meanwhile.
  static constexpr int kAcceptRetryMs = 200;

  // What a start is: the one that listens, or one that handed its link over.
  enum class Role { primary, forwarded };

  // The socket's path in the runtime folder: `name` with ".socket".
  static QString socketPath(const QString& name);
  // Whether `link` fits in one line of at most kMaxLineBytes.
  static bool canForward(const QString& link);

  // Hands `link` (empty: none) to the instance listening at `path`, or, when
  // none listens there, listens itself. A start that cannot listen (another
  // process took the path a moment before, or the folder cannot hold the
  // socket) tries once more to hand the link over, and otherwise runs alone.
  static std::unique_ptr<SingleInstance> start(const QString& path, const QString& link,
                                               Role* role);

  ~SingleInstance() override;
  Q_DISABLE_COPY_MOVE(SingleInstance)

  // Whether the socket is there and taken: also while the listener rests.
  bool isListening() const;

 signals:
  // A later start handed over this link (never empty).
  void linkReceived(const QString& link);
  // A later start asked for the window, with a link or without one.
  void activationRequested();

 private:
  SingleInstance() = default;
  static bool forward(const QString& path, const QString& link);
  bool listen(const QString& path);
  void accept();
  void resume();
  void read(QLocalSocket* socket);

  int listener_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  // The socket's path and its file, which is removed at the end only while
  // it is still this instance's.
  QByteArray path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace tarvex::shell
