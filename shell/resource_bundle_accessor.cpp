#include "shell/resource_bundle_accessor.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include "shell/install_root.h"

namespace tarvex::shell::ResourceBundle {
namespace {

// The canonical path of a file, or empty when it does not resolve.
QString canonical(const QString& path) {
  return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// The share/ folder of the install root that holds `file` in its bin/ (or
// lib/) folder, when that exists.
std::optional<QString> shareFolderOf(const QString& file) {
  const auto root = installRootOf(QFile::encodeName(file).toStdString());
  if (!root) {
    return std::nullopt;
  }
  const QString share =
      QDir(QFile::decodeName(QByteArray::fromStdString(*root))).filePath(QStringLiteral("share"));
  if (!QFileInfo(share).isDir()) {
    return std::nullopt;
  }
  return share;
}

// The file that holds this function's code: a shared library, or the
// executable itself when the shell is linked into it. The loader may name the
// executable as it was started, relative to a folder the process has since
// left; such a name is not used (the executable is a candidate already).
QString codeFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&codeFile), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const QString file = QString::fromLocal8Bit(info.dli_fname);
  return QDir::isAbsolutePath(file) ? file : QString();
}

}  // namespace

QStringList candidates(const QString& executable, const QString& codeFile) {
  QStringList folders;
  if (auto share = shareFolderOf(executable)) {
    folders << *share;
  }
  if (auto share = shareFolderOf(codeFile)) {
    folders << *share;
  }
  if (const QString real = canonical(executable); !real.isEmpty()) {
    folders << QFileInfo(real).absolutePath();
  }
  return folders;
}

std::optional<QString> find(const QStringList& candidates) {
  for (const QString& folder : candidates) {
    const QString bundle = QDir(folder).filePath(QString::fromLatin1(kBundleName));
    if (QFileInfo(bundle).isDir()) {
      return bundle;
    }
  }
  return std::nullopt;
}

QString findOrDie(const QStringList& candidates) {
  auto bundle = find(candidates);
  if (!bundle) {
    qFatal("unable to find bundle named TarvexKit_TarvexKit");
  }
  return *bundle;
}

const QString& module() {
  // The executable through /proc: its real location, whatever argv[0] says.
  static const QString bundle = findOrDie(candidates(QStringLiteral("/proc/self/exe"), codeFile()));
  return bundle;
}

}  // namespace tarvex::shell::ResourceBundle
