// The shell's resource bundle "TarvexKit_TarvexKit.bundle": its icons and its
// editor font. The bundle is found once per process from the executable's
// real location (never the current folder or an environment variable).
// Thread-safe: the first use may come from any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tarvex::shell::ResourceBundle {

// The bundle's folder name inside each candidate folder.
inline constexpr char kBundleName[] = "TarvexKit_TarvexKit.bundle";

// Where the bundle is looked for, in order: the install root's share/ folder
// (the root is the canonical parent of the executable's folder), the share/
// folder beside the file that holds the shell's code, and the executable's own
// folder. A share/ folder that does not exist is left out.
QStringList candidates(const QString& executable, const QString& codeFile);

// The bundle in the first candidate folder that holds one, else nothing.
std::optional<QString> find(const QStringList& candidates);

// As find, but stops the process with "unable to find bundle named
// TarvexKit_TarvexKit" when no candidate holds the bundle.
QString findOrDie(const QStringList& candidates);

// The bundle's absolute path, searched on first use and kept for the life of
// the process.
const QString& module();

}  // namespace tarvex::shell::ResourceBundle
