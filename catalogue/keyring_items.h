// The catalogue's keyring items: how they are named (a user's connection
// URL, a database's environment marker, the key of credential fingerprints)
// and which of them this catalogue may remove without a row naming them.
//
// The keyring is shared by every catalogue of the user, and a copy, a
// restored backup or a new file where an old one was all name the same
// items. So no pattern of names says whose an item is: before a command
// writes or removes an item, it records that intent in its own catalogue,
// committed, and it clears it in the transaction that commits the rows (or
// once the removal or the undo is done). An intent left behind is the trace
// of a command ended outright (kill -9, a power cut); the sweep, run by the
// next command that changes items, finishes what that command would have
// undone or removed, and reads no item it has not recorded. It takes the
// intents over under the catalogue's write lock and asks the keyring only
// once it has let the lock go.
//
// The steps take the metadata connection; they belong to its thread.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/keychain.h"
#include "engine/error.h"

struct sqlite3;

namespace tarvex::keyring_items {

// A user's connection URL: the account is the database id, followed by
// kWriteSuffix for the write user.
inline constexpr std::string_view kUrlService = "tarvex.database-urls";
inline constexpr std::string_view kWriteSuffix = ":write";
// A local database's marker, holding "local": the account is the id.
inline constexpr std::string_view kMarkerService = "tarvex.environments";
// The key of the fingerprints that bind a privilege check to the URL it
// checked: one for the user's keyring, shared by every catalogue in it.
inline constexpr std::string_view kFingerprintService = "tarvex.fingerprint-key";
inline constexpr std::string_view kFingerprintAccount = "privilege-checks";

keychain::Item read_url(std::string_view database_id);
keychain::Item write_url(std::string_view database_id);
keychain::Item marker(std::string_view database_id);
keychain::Item fingerprint_key();

// The key of the fingerprints, as the keyring holds it; when it holds none,
// a new one is made and saved if `make`, else none.
std::expected<std::optional<std::string>, Error> fingerprint_key_value(const Keychain& keychain,
                                                                       bool make);
// What binds a privilege check to the URL saved in `item`: a keyed hash of
// the item's name and the URL, in hex. Without the key it tells nothing of
// the URL, and a catalogue file copied or restored elsewhere carries none.
std::string fingerprint(std::string_view key, const keychain::Item& item, std::string_view url);

// "; orphaned credential account" after what happened, the item's account
// as the detail: said only when the item stays in the keyring.
Error orphaned(std::string_view what_happened, const keychain::Item& item);

// One change of a database's keyring items together with the rows that
// name them, written keyring first for what is saved and rows first for what
// is removed. Apply it with apply().
struct Change {
  // An item written before the rows, with its value.
  struct Save {
    keychain::Item item;
    std::string value;
    // The sentence of the undo failing to take it back, with "; orphaned
    // credential account" after it; when empty, the keyring's own failure
    // is returned.
    std::string_view not_undone;
  };
  // An item removed once the rows that named it are committed.
  struct Removal {
    keychain::Item item;
    // The sentence of its removal failing, with "; orphaned credential
    // account" after it, when a row named the item until the rows ran; else
    // (and when empty) the keyring's own failure is returned.
    std::string_view not_removed;
    // Removed only when a row named it until the rows ran: an item no row
    // named is left to the sweep.
    bool only_if_named = false;
  };

  std::string_view database_id;
  std::vector<Save> saves;
  std::vector<Removal> removals;
  // Checks and reads that must see the rows as they are before anything is
  // written (may be empty); run under the write lock.
  std::function<std::expected<void, Error>()> check;
  // The rows, in a write transaction of their own once the saves are done.
  std::function<std::expected<void, Error>()> rows;
  // The sentence of a metadata failure.
  std::string_view message;
};

// Applies the change under a termination hold taken before the lock is
// waited for, so that a signal ends that wait before anything is written,
// and kept to the end, so that after it the change is made whole or not at
// all:
//  1. under the write lock: the sweep's claims, `check`, the intents of every
//     item; committed. Items another running command has intents for are
//     waited for (the lock let go meanwhile), so no two commands change one
//     item at once.
//  2. without the lock: the sweep's removals, then the saves, each item's
//     earlier value read first (none for a database no row has yet). When a
//     save fails, those done are put back, the one that failed too when the
//     keyring did not answer it (what is written behind it is written after
//     it, so the earlier value wins however late the keyring answers, and
//     when the program is gone by then, the keyring drops both);
//  3. `rows`, the saves' intents cleared, in a write transaction; when it
//     fails, the saves are put back (to an item a row still names; any other
//     is removed);
//  4. the removals, each cleared once the keyring has let it go (a delete
//     it did not answer is taken as done: the keyring carries it out when it
//     answers, and the intent, kept, has the sweep remove what stays).
// An item the change cannot settle keeps its intent for the sweep.
std::expected<void, Error> apply(sqlite3* db, const Keychain& keychain, const Change& change);

// How many items one sweep takes from the keyring at most: the rest wait for
// the next writing command, so a sweep costs little however many intents a
// catalogue holds.
inline constexpr std::size_t kSweepBatch = 8;

}  // namespace tarvex::keyring_items
