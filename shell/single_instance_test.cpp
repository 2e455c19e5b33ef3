// The hand-over between starts over a real local socket in a runtime folder
// of the test's own: what a later start sends arrives unchanged, and lines
// that are too long, not UTF-8 or never finished are dropped.
#include "shell/single_instance.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "shell/testing/qt_test_support.h"
#include "testing/program.h"
#include "testing/temp_dir.h"
#include "util/file_descriptor.h"

namespace tarvex::shell {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    ::chmod(temp.path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
  }

  QString path() const { return SingleInstance::socketPath(name); }

  // The primary start, with the links and activations it takes.
  std::unique_ptr<SingleInstance> primary() {
    SingleInstance::Role role = SingleInstance::Role::forwarded;
    auto instance = SingleInstance::start(path(), QString(), &role);
    EXPECT_EQ(role, SingleInstance::Role::primary);
    EXPECT_TRUE(instance && instance->isListening());
    if (instance) {
      QObject::connect(instance.get(), &SingleInstance::linkReceived,
                       [this](const QString& link) { links.append(link); });
      QObject::connect(instance.get(), &SingleInstance::activationRequested,
                       [this] { ++activations; });
    }
    return instance;
  }

  // Writes `bytes` raw to the socket and waits for the instance to hang up.
  void sendRaw(const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(path());
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write(bytes);
    ASSERT_TRUE(socket.waitForBytesWritten(1000));
    EXPECT_TRUE(test::waitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
  }

  test::TempDir temp;
  QString name = QStringLiteral("tarvex-test");
  QStringList links;
  int activations = 0;
};

TEST_F(SingleInstanceTest, TheSocketLiesInTheRuntimeFolderForItsOwnerOnly) {
  EXPECT_EQ(path(), QString::fromStdString(temp.path().string()) + "/tarvex-test.socket");
  auto instance = primary();
  struct stat status {};
  ASSERT_EQ(::stat(path().toLocal8Bit().constData(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, ALaterStartHandsItsLinkOverUnchanged) {
  auto instance = primary();
  const QStringList sent = {QStringLiteral("tarvex://open?sql=SELECT%201"),
                            QStringLiteral("tarvex://x/caf\u00e9 \u2603"), QString()};
  for (const QString& link : sent) {
    SingleInstance::Role role = SingleInstance::Role::primary;
    // The hand-over blocks on the socket, so the primary's side runs once it
    // returns: the line waits in the socket until then.
    EXPECT_EQ(SingleInstance::start(path(), link, &role), nullptr);
    EXPECT_EQ(role, SingleInstance::Role::forwarded);
  }
  ASSERT_TRUE(test::waitFor([&] { return activations == 3; }));
  // An empty link only asks for the window.
  EXPECT_EQ(links, sent.mid(0, 2));
}

TEST_F(SingleInstanceTest, BadLinesAreDropped) {
  auto instance = primary();
  sendRaw(QByteArray("tarvex://a\xff\xfe\n"));
  sendRaw(QByteArray(SingleInstance::kMaxLineBytes, 'a') + '\n');
  sendRaw(QByteArray("tarvex://ok\ntarvex://second\n"));
  EXPECT_EQ(links, QStringList{QStringLiteral("tarvex://ok")});
  EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, ALinkThatDoesNotFitOneLineIsNotHandedOver) {
  EXPECT_TRUE(SingleInstance::canForward(QString()));
  EXPECT_TRUE(SingleInstance::canForward(QString(SingleInstance::kMaxLineBytes - 1, u'a')));
  EXPECT_FALSE(SingleInstance::canForward(QString(SingleInstance::kMaxLineBytes, u'a')));
  EXPECT_FALSE(SingleInstance::canForward(QStringLiteral("tarvex://a\nb")));
}

// A socket bound at `path` and closed without being removed, as an instance
// that was killed leaves it.
void leaveSocket(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  FileDescriptor descriptor(::socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_GE(descriptor.get(), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(static_cast<std::size_t>(name.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  ASSERT_EQ(::bind(descriptor.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
}

TEST_F(SingleInstanceTest, ASocketLeftBehindIsReplaced) {
  leaveSocket(path());
  auto instance = primary();
  SingleInstance::Role role = SingleInstance::Role::primary;
  EXPECT_EQ(SingleInstance::start(path(), QStringLiteral("tarvex://later"), &role), nullptr);
  EXPECT_EQ(role, SingleInstance::Role::forwarded);
  ASSERT_TRUE(test::waitFor([&] { return !links.isEmpty(); }));
  EXPECT_EQ(links, QStringList{QStringLiteral("tarvex://later")});
}

// Only a socket of this user is taken for one left behind: a file, a link
// (to a file or to a socket) or another user's socket stays as it is, and
// the start goes on without listening.
TEST_F(SingleInstanceTest, WhatIsNotALeftSocketOfThisUserIsLeftAlone) {
  const std::string aside = (temp.path() / "aside").string();
  ASSERT_EQ(::mkdir(aside.c_str(), 0700), 0);
  struct Case {
    const char* name;
    void (*place)(const QString& path, const std::string& folder);
  };
  const Case cases[] = {
      {"a file", [](const QString& path,
                    const std::string&) { std::ofstream(path.toStdString()) << "notes"; }},
      {"a link to a file",
       [](const QString& path, const std::string& folder) {
         std::ofstream(folder + "/notes") << "notes";
         ASSERT_EQ(::symlink((folder + "/notes").c_str(), path.toLocal8Bit().constData()), 0);
       }},
      {"a link to a left socket",
       [](const QString& path, const std::string& folder) {
         leaveSocket(QString::fromStdString(folder + "/s"));
         ASSERT_EQ(::symlink((folder + "/s").c_str(), path.toLocal8Bit().constData()), 0);
       }},
      {"another user's socket",
       [](const QString& path, const std::string&) {
         leaveSocket(path);
         ASSERT_EQ(::lchown(path.toLocal8Bit().constData(), 65534, 65534), 0)
             << "the tests run as root";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray at = path().toLocal8Bit();
    c.place(path(), aside);
    struct stat before {};
    ASSERT_EQ(::lstat(at.constData(), &before), 0);
    const auto listing = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(aside)) {
        names.push_back(entry.path().string());
      }
      std::ranges::sort(names);
      return names;
    };
    const std::vector<std::string> inside = listing();

    SingleInstance::Role role = SingleInstance::Role::forwarded;
    auto instance = SingleInstance::start(path(), QString(), &role);
    EXPECT_EQ(role, SingleInstance::Role::primary);
    EXPECT_FALSE(instance && instance->isListening());
    instance.reset();

    struct stat after {};
    ASSERT_EQ(::lstat(at.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(listing(), inside);
    ASSERT_EQ(::unlink(at.constData()), 0);
  }
}

// Lowers this process's soft limit on open descriptors while it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

int highestOpenDescriptor() {
  int highest = 2;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) {
    ADD_FAILURE() << "cannot list /proc/self/fd";
    return 1024;
  }
  while (const dirent* entry = ::readdir(folder)) {
    highest = std::max(highest, std::atoi(entry->d_name));
  }
  ::closedir(folder);
  return highest;
}

TEST_F(SingleInstanceTest, AFloodThatTakesEveryDescriptorLeavesTheListenerListening) {
  name = QStringLiteral("tarvex-app");  // where the program hands its link over
  auto instance = primary();
  const QByteArray socketName = QFile::encodeName(path());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketName.constData(),
              static_cast<std::size_t>(socketName.size()));

  // What is seen while no descriptor is left is checked once they are back:
  // a failure's report needs descriptors of its own.
  std::vector<FileDescriptor> flood;
  int lastError = 0;
  std::size_t connections = 0;
  bool socketThere = false;
  int spawned = -1;
  int duringStatus = -1;
  bool duringLinkTaken = true;
  {
    DescriptorLimit limit(static_cast<rlim_t>(highestOpenDescriptor()) + 1 + 64);
    // Connections of the same user until this process, the listener's, has
    // no descriptor left: they wait in the listener's queue, which finds no
    // descriptor to take them with.
    for (;;) {
      const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (descriptor < 0) {
        lastError = errno;
        break;
      }
      flood.emplace_back(descriptor);
      ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    connections = flood.size();
    QTest::qWait(3 * SingleInstance::kAcceptRetryMs);
    struct stat status {};
    socketThere = ::stat(socketName.constData(), &status) == 0 && S_ISSOCK(status.st_mode);

    // A later start of the program meanwhile hands its link over and ends:
    // the link waits in the queue.
    std::string program = tarvex::test::built_path(TARVEX_APP);
    char link[] = "tarvex://during";
    char* arguments[] = {program.data(), link, nullptr};
    pid_t child = 0;
    spawned = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ);
    for (int waited = 0; spawned == 0 && waited < 600; ++waited) {
      const pid_t ended = ::waitpid(child, &duringStatus, WNOHANG);
      if (ended == child || (ended < 0 && errno != EINTR)) {
        break;
      }
      QTest::qWait(50);
    }
    if (spawned == 0 && ::waitpid(child, &duringStatus, WNOHANG) == 0) {
      ::kill(child, SIGKILL);  // a second window of its own
      ::waitpid(child, nullptr, 0);
    }
    duringLinkTaken = !links.isEmpty();
    flood.clear();
  }
  EXPECT_EQ(lastError, EMFILE);
  EXPECT_GE(connections, 32u);
  EXPECT_TRUE(socketThere) << "the socket is still there";
  ASSERT_EQ(spawned, 0);
  EXPECT_TRUE(WIFEXITED(duringStatus) && WEXITSTATUS(duringStatus) == 0) << duringStatus;
  EXPECT_FALSE(duringLinkTaken);
  EXPECT_TRUE(instance->isListening());

  // The descriptors are back: the listener takes what waited, and what comes
  // later.
  ASSERT_TRUE(test::waitFor([&] { return !links.isEmpty(); }));
  SingleInstance::Role role = SingleInstance::Role::primary;
  EXPECT_EQ(SingleInstance::start(path(), QStringLiteral("tarvex://after"), &role), nullptr);
  EXPECT_EQ(role, SingleInstance::Role::forwarded);
  ASSERT_TRUE(test::waitFor([&] { return links.size() == 2; }));
  EXPECT_EQ(links,
            (QStringList{QStringLiteral("tarvex://during"), QStringLiteral("tarvex://after")}));
}

}  // namespace
}  // namespace tarvex::shell
