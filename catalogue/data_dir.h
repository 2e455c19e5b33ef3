// Where the catalogue keeps its files. Kept apart from the metadata database
// code so that callers asking for the folder see nothing of SQLite.
#pragma once

#include <expected>
#include <filesystem>

#include "engine/error.h"

namespace tarvex::databases {

// $XDG_DATA_HOME when set and absolute, else ~/.local/share ($HOME, else the
// password database), with "Tarvex" joined. Creates nothing.
std::expected<std::filesystem::path, Error> data_dir();

}  // namespace tarvex::databases
