// The outbox: the folder where the fatal-error handlers leave crash reports
// for the next start to deliver, <cache>/Tarvex/crash-reports with mode 0700.
// Each report is one file, "<event id>.envelope". Functions taking a folder
// descriptor are safe from any thread; `cache_home` reads the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvex::telemetry {

// The user's cache folder: $XDG_CACHE_HOME when set and absolute, else
// ~/.cache (home from $HOME when set and absolute, else the password
// database). Nothing when there is no home either.
std::optional<std::filesystem::path> cache_home();

// The user's home folders as reports must not show them: $HOME when set and
// absolute, and the password database's, each without a trailing slash; never
// "/" itself.
std::vector<std::string> home_folders();

// Creates what is missing of <cache>/Tarvex/crash-reports and opens the last
// folder. Refuses (returning -1) a folder that is a symbolic link or not the
// user's own; sets its mode to 0700 when it was not.
int open_outbox(const std::filesystem::path& cache);

// The names of the reports waiting in the folder.
std::vector<std::string> pending_reports(int folder);
// A report's bytes; nothing when it is not a regular file, cannot be read
// or is larger than any report this client writes.
std::optional<std::string> read_report(int folder, const std::string& name);
void remove_report(int folder, const std::string& name);

// Reports' file names: the event id and this suffix (a partly written one
// carries ".tmp" after it).
inline constexpr std::string_view kReportSuffix = ".envelope";

}  // namespace tarvex::telemetry
