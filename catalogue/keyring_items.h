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
// next writing command under the catalogue's write lock, finishes what that
// command would have undone or removed, and reads no item it has not
// recorded.
//
// The steps take the metadata connection; they belong to its thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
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

// Inside an open write transaction: records that this process is about to
// write or remove the database's items. Committed before the keyring is
// touched, an intent outlives a process that is killed outright.
std::expected<void, Error> record(sqlite3* db, std::string_view database_id,
                                  std::span<const keychain::Item> items, std::string_view message);
// Inside an open write transaction: this process's intents of the items are
// done with.
std::expected<void, Error> clear(sqlite3* db, std::span<const keychain::Item> items,
                                 std::string_view message);

// To be called holding the write lock. Every recorded intent whose process
// has ended is settled: its item is removed from the keyring unless a row
// names it (the user's row for a URL, the database's row for a marker), and
// the intent is cleared. An item that another running command has an intent
// for is left to it; one the keyring would not remove keeps its intent for
// the next sweep.
void sweep(sqlite3* db, const Keychain& keychain);

// One change written to both sides, keyring first, under a termination hold
// taken before the lock is waited for (a signal then ends the wait) and kept
// to the end:
//  1. a write transaction: the sweep, `before` (checks and reads that must
//     see the rows as they are), the intents of `items`; committed;
//  2. `keyring` writes the items, undoing its own writes when one fails;
//     its failure is returned, the intents left for the sweep to settle;
//  3. a write transaction: `rows`, the intents cleared; committed;
//  4. when 3 failed: a write transaction: `undo` puts the keyring back as
//     the rows now are, the intents cleared; committed. An undo that fails
//     returns its own error (an item it leaves keeps its intent for the
//     sweep) instead of the step's.
// `message` is the sentence of a metadata failure.
struct Pair {
  std::string_view database_id;
  std::vector<keychain::Item> items;
  std::string_view message;
  std::function<std::expected<void, Error>()> before;
  std::function<std::expected<void, Error>()> keyring;
  std::function<std::expected<void, Error>()> rows;
  std::function<std::expected<void, Error>()> undo;
};
std::expected<void, Error> write(sqlite3* db, const Keychain& keychain, const Pair& pair);

// Removes items after the rows that named them are committed gone: records
// their intents inside the caller's open write transaction; once that is
// committed, remove() takes them from the keyring and clears the intents.
// The caller holds a termination hold from before that commit to the end.
class Removal {
 public:
  static std::expected<Removal, Error> record(sqlite3* db, std::string_view database_id,
                                              std::vector<keychain::Item> items,
                                              std::string_view message);
  // Each item in order, gone or absent; the first the keyring would not
  // remove stops it with `failed` of that item and the keyring's error (its
  // intent and those of the items after it stay for the sweep).
  using Failed = std::function<Error(const keychain::Item&, Error)>;
  std::expected<void, Error> remove(const Keychain& keychain, const Failed& failed);

 private:
  Removal(sqlite3* db, std::vector<keychain::Item> items) : db_(db), items_(std::move(items)) {}
  sqlite3* db_;
  std::vector<keychain::Item> items_;
};

}  // namespace tarvex::keyring_items
