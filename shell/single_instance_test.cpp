// The hand-over between starts over a real local socket in a runtime folder
// of the test's own: what a later start sends arrives unchanged, and lines
// that are too long, not UTF-8 or never finished are dropped.
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <fstream>

#include "shell/testing/qt_test_support.h"
#include "testing/temp_dir.h"

namespace tarvex::shell {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    ::chmod(temp.path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
  }

  QString path() const { return SingleInstance::socketPath(QStringLiteral("tarvex-test")); }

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

  tarvex::test::TempDir temp;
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

TEST_F(SingleInstanceTest, ASocketLeftBehindIsReplaced) {
  {
    // A file where the socket would be, with nobody listening on it.
    std::ofstream(path().toStdString()) << "stale";
  }
  auto instance = primary();
  SingleInstance::Role role = SingleInstance::Role::primary;
  EXPECT_EQ(SingleInstance::start(path(), QStringLiteral("tarvex://later"), &role), nullptr);
  EXPECT_EQ(role, SingleInstance::Role::forwarded);
  ASSERT_TRUE(test::waitFor([&] { return !links.isEmpty(); }));
  EXPECT_EQ(links, QStringList{QStringLiteral("tarvex://later")});
}

}  // namespace
}  // namespace tarvex::shell
