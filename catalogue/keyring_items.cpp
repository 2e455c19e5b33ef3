#include "catalogue/keyring_items.h"

#include <sqlite3.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "catalogue/databases.h"
#include "catalogue/metadata_statements.h"
#include "catalogue/storage.h"
#include "util/hmac.h"
#include "util/termination.h"

namespace tarvex::keyring_items {
namespace {

constexpr std::string_view kOrphaned = "; orphaned credential account";

std::string read_first_line(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// A process's start time in clock ticks since boot (field 22 of its stat
// file), empty when there is no such process.
std::string start_time(const std::string& pid) {
  const std::string stat = read_first_line("/proc/" + pid + "/stat");
  // The command name, in parentheses, may hold blanks and parentheses itself.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Fields 3 to 22.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return field;
  }
  return {};
}

// This process as its intents name it: the boot, the pid, and when the pid
// started, so that neither a pid used again nor one of an earlier boot is
// taken for it.
const std::string& self() {
  static const std::string owner = [] {
    const std::string pid = std::to_string(::getpid());
    return read_first_line("/proc/sys/kernel/random/boot_id") + "/" + pid + "/" + start_time(pid);
  }();
  return owner;
}

// What became of the process an intent names: still running, ended, or not
// to be told (a malformed owner, no /proc): an item such an intent names is
// never removed by the sweep, and never waited for either.
enum class Owner : std::uint8_t { Running, Ended, Unknown };

Owner owner_state(const std::string& owner) {
  if (owner == self()) return Owner::Running;
  const std::size_t first = owner.find('/');
  const std::size_t second = owner.find('/', first + 1);
  if (first == std::string::npos || second == std::string::npos) return Owner::Unknown;
  const std::string boot = owner.substr(0, first);
  const std::string pid = owner.substr(first + 1, second - first - 1);
  const std::string started = owner.substr(second + 1);
  static const std::string our_boot = read_first_line("/proc/sys/kernel/random/boot_id");
  if (our_boot.empty()) return Owner::Unknown;
  if (boot != our_boot) return Owner::Ended;  // every process of an earlier boot has ended
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
    return Owner::Unknown;
  }
  return start_time(pid) == started ? Owner::Running : Owner::Ended;
}

// Whether the item is one an intent of the database may name at all: a
// catalogue file that names any other is never obeyed.
bool ours(std::string_view database_id, const keychain::Item& item) {
  if (item.service == kUrlService) {
    return item == read_url(database_id) || item == write_url(database_id);
  }
  return item.service == kMarkerService && item == marker(database_id);
}

// Whether a row names the item, so that it must stay.
std::expected<bool, Error> named(sqlite3* db, std::string_view database_id,
                                 const keychain::Item& item) {
  auto row =
      item.service == kUrlService
          ? metadata::single_text(db,
                                  "SELECT 1 FROM database_users WHERE database_id = ?1 "
                                  "AND keychain_service = ?2 AND keychain_account = ?3",
                                  {database_id, item.service, item.account}, databases::kReadFailed)
          : metadata::single_text(db, "SELECT 1 FROM databases WHERE id = ?1", {database_id},
                                  databases::kReadFailed);
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

}  // namespace

keychain::Item read_url(std::string_view database_id) {
  return keychain::Item{std::string(kUrlService), std::string(database_id)};
}

keychain::Item write_url(std::string_view database_id) {
  return keychain::Item{std::string(kUrlService),
                        std::string(database_id) + std::string(kWriteSuffix)};
}

keychain::Item marker(std::string_view database_id) {
  return keychain::Item{std::string(kMarkerService), std::string(database_id)};
}

keychain::Item fingerprint_key() {
  return keychain::Item{std::string(kFingerprintService), std::string(kFingerprintAccount)};
}

namespace {

// A key as fingerprint_key_value makes them: 32 random bytes in hex.
bool is_key(std::string_view text) {
  return text.size() == 2 * hmac::Digest{}.size() &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The key the keyring holds; none when it holds none, or something that
// cannot be read as a key (bytes that are not text, text of another form).
std::expected<std::optional<std::string>, Error> stored_key(const Keychain& keychain) {
  auto key = keychain.find(fingerprint_key());
  if (!key) {
    if (key.error().kind() == Error::Kind::KeyringValueNotText) return std::optional<std::string>();
    return std::unexpected(std::move(key.error()));
  }
  if (*key && !is_key(**key)) return std::optional<std::string>();
  return std::move(*key);
}

}  // namespace

std::expected<std::optional<std::string>, Error> fingerprint_key_value(const Keychain& keychain,
                                                                       bool make) {
  auto key = stored_key(keychain);
  if (!key) return std::unexpected(std::move(key.error()));
  if (*key || !make) return std::move(*key);
  // Made anew, or in place of one that cannot be read as a key: the checks it
  // bound show as not checked until they are made again.
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t got = 0; got < bytes.size();) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error::hide("Could not make the key of credential fingerprints"));
    }
    got += static_cast<std::size_t>(n);
  }
  hmac::Digest digest{};
  std::copy(bytes.begin(), bytes.end(), digest.begin());
  const std::string made = hmac::hex(digest);
  if (auto saved = keychain.save(fingerprint_key(), made); !saved) {
    return std::unexpected(saved.error());
  }
  // Another program may have made one at the same time: the one kept wins.
  auto kept = stored_key(keychain);
  if (!kept) return std::unexpected(std::move(kept.error()));
  if (!*kept) return std::optional<std::string>(made);
  return std::move(*kept);
}

std::string fingerprint(std::string_view key, const keychain::Item& item, std::string_view url) {
  std::string message = "tarvex credential";
  for (const std::string_view part :
       {std::string_view(item.service), std::string_view(item.account), url}) {
    message.push_back('\0');
    message.append(part);
  }
  return hmac::hex(hmac::hmac_sha256(key, message));
}

Error orphaned(std::string_view what_happened, const keychain::Item& item) {
  return error::identifier(std::string(what_happened) + std::string(kOrphaned), item.account);
}

namespace {

// Inside an open write transaction: this process is about to write or
// remove the items. Committed before the keyring is touched, an intent
// outlives a process that is killed outright.
std::expected<void, SqliteFailure> record(sqlite3* db, std::string_view database_id,
                                          const std::vector<keychain::Item>& items) {
  for (const keychain::Item& item : items) {
    auto recorded = metadata::change(db,
                                     "INSERT OR IGNORE INTO keyring_intents (database_id, "
                                     "keychain_service, keychain_account, owner) "
                                     "VALUES (?1, ?2, ?3, ?4)",
                                     {database_id, item.service, item.account, self()});
    if (!recorded) return std::unexpected(recorded.error());
  }
  return {};
}

// Inside an open write transaction: this process's intents of the items are
// done with.
std::expected<void, SqliteFailure> clear(sqlite3* db, const std::vector<keychain::Item>& items) {
  for (const keychain::Item& item : items) {
    auto cleared = metadata::change(db,
                                    "DELETE FROM keyring_intents WHERE keychain_service = ?1 "
                                    "AND keychain_account = ?2 AND owner = ?3",
                                    {item.service, item.account, self()});
    if (!cleared) return std::unexpected(cleared.error());
  }
  return {};
}

std::vector<keychain::Item> joined(std::vector<keychain::Item> first,
                                   const std::vector<keychain::Item>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// clear() in a transaction of its own. Best effort: an intent that stays
// only costs the next sweep a look at an item that is settled already.
void clear_now(sqlite3* db, const std::vector<keychain::Item>& items) {
  if (items.empty()) return;
  auto transaction = metadata::Transaction::write(db);
  if (!transaction) return;
  if (!clear(db, items)) return;
  (void)transaction->commit();
}

// Whether another command that is still running has intents for one of the
// items: it is changing it now.
std::expected<bool, SqliteFailure> held_by_others(sqlite3* db,
                                                  const std::vector<keychain::Item>& items) {
  for (const keychain::Item& item : items) {
    auto stmt = metadata::statement(db,
                                    "SELECT owner FROM keyring_intents WHERE keychain_service = ?1 "
                                    "AND keychain_account = ?2 AND owner <> ?3",
                                    {item.service, item.account, self()});
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
      auto row = metadata::step(stmt->get());
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      if (owner_state(metadata::text(stmt->get(), 0)) == Owner::Running) return true;
    }
  }
  return false;
}

// How many items' intents one sweep looks at, at random, so that none the
// sweep can never settle keeps the others waiting.
constexpr int kSweepLooks = 64;

// Under the write lock, asking nothing of the keyring: the intents left by
// commands that have ended are settled where no keyring is needed (an item
// a row names stays, and its intents go), and up to kSweepBatch of the
// items no row names are taken over by this process, to be removed once the
// lock is let go. Items of `mine`, which the change settles itself, and
// items another running command has intents for are left alone. Best
// effort: what cannot be read is left for the next sweep.
std::vector<keychain::Item> claim(sqlite3* db, const std::set<keychain::Item>& mine) {
  std::vector<keychain::Item> claimed;
  std::vector<keychain::Item> looked;
  {
    auto stmt = metadata::statement(db,
                                    "SELECT keychain_service, keychain_account FROM "
                                    "(SELECT DISTINCT keychain_service, keychain_account "
                                    "FROM keyring_intents) ORDER BY random() LIMIT ?1",
                                    {static_cast<sqlite3_int64>(kSweepLooks)});
    if (!stmt) return claimed;
    for (;;) {
      auto row = metadata::step(stmt->get());
      if (!row) return claimed;
      if (!*row) break;
      keychain::Item item{metadata::text(stmt->get(), 0), metadata::text(stmt->get(), 1)};
      if (!mine.contains(item)) looked.push_back(std::move(item));
    }
  }
  std::map<std::string, Owner> owners;
  const auto state_of = [&](const std::string& owner) {
    auto found = owners.find(owner);
    if (found == owners.end()) found = owners.emplace(owner, owner_state(owner)).first;
    return found->second;
  };
  for (const keychain::Item& item : looked) {
    std::vector<std::string> databases;
    bool left = false;
    {
      auto stmt = metadata::statement(db,
                                      "SELECT database_id, owner FROM keyring_intents "
                                      "WHERE keychain_service = ?1 AND keychain_account = ?2",
                                      {item.service, item.account});
      if (!stmt) return claimed;
      for (;;) {
        auto row = metadata::step(stmt->get());
        if (!row) return claimed;
        if (!*row) break;
        // A command still under way settles it; one that cannot be told may be.
        left = left || state_of(metadata::text(stmt->get(), 1)) != Owner::Ended;
        databases.push_back(metadata::text(stmt->get(), 0));
      }
    }
    if (left) continue;
    bool keep = true;
    std::string owning;
    for (const std::string& database_id : databases) {
      if (!ours(database_id, item)) continue;
      auto row = named(db, database_id, item);
      if (!row) return claimed;
      if (!*row) {
        keep = false;
        owning = database_id;
        break;
      }
    }
    if (!keep && claimed.size() >= kSweepBatch) continue;  // for the next sweep
    auto dropped = metadata::change(db,
                                    "DELETE FROM keyring_intents WHERE keychain_service = ?1 "
                                    "AND keychain_account = ?2",
                                    {item.service, item.account});
    if (!dropped) return claimed;
    if (keep) continue;
    if (!record(db, owning, {item})) return claimed;
    claimed.push_back(item);
  }
  return claimed;
}

// Without the lock: takes the claimed items from the keyring, stopping at
// the first it would not let go (a keyring that does not answer is not asked
// again); those it removed, whose intents are to be cleared. The others keep
// this process's intents, which the next sweep finds ended.
std::vector<keychain::Item> remove_claimed(const Keychain& keychain,
                                           const std::vector<keychain::Item>& claimed) {
  std::vector<keychain::Item> removed;
  for (const keychain::Item& item : claimed) {
    if (!keychain.remove_if_present(item)) break;
    removed.push_back(item);
  }
  return removed;
}

// Whether a row of the database names it yet: a database without one has no
// item with an earlier value to keep.
std::expected<bool, Error> database_saved(sqlite3* db, std::string_view database_id,
                                          std::string_view message) {
  auto row =
      metadata::single_text(db, "SELECT 1 FROM databases WHERE id = ?1", {database_id}, message);
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

// Puts the first `count` saves back as they were: the earlier value to an
// item a row names, none (removed) to any other. `unanswered` is the index
// of a save the keyring did not answer, which may or may not have been made.
// The intents of what is settled are cleared; what is not keeps them. The
// failure to return instead of the caller's, when an item is known to stay.
std::optional<Error> undo(sqlite3* db, const Keychain& keychain, const Change& change,
                          const std::vector<std::optional<std::string>>& previous,
                          std::size_t count, std::optional<std::size_t> unanswered,
                          std::vector<keychain::Item> settled) {
  std::optional<Error> orphan;
  std::optional<Error> failure;
  const auto stays = [&](const Change::Save& save, Error why) {
    if (!save.not_undone.empty()) {
      if (!orphan) orphan = orphaned(save.not_undone, save.item);
    } else if (!failure) {
      failure = std::move(why);
    }
  };
  // Every step is tried: an item left behind must not keep the others in
  // place too.
  for (std::size_t i = 0; i < count; ++i) {
    const Change::Save& save = change.saves[i];
    auto kept = named(db, change.database_id, save.item);
    if (previous[i] && kept && *kept) {
      auto put = keychain.save(save.item, *previous[i]);
      if (put) {
        settled.push_back(save.item);
      } else if (put.error().kind() != Error::Kind::KeyringUnconfirmed) {
        // Sent behind the save it undoes, a put-back that is not answered is
        // carried out after it: the earlier value stays, the intent with it.
        stays(save, std::move(put.error()));
      }
      continue;
    }
    auto gone = keychain.remove_if_present(save.item);
    if (gone) {
      settled.push_back(save.item);
    } else if (unanswered != i && gone.error().kind() != Error::Kind::KeyringUnconfirmed) {
      // A save that was never confirmed leaves nothing known: its intent
      // removes the item, should it appear.
      stays(save, std::move(gone.error()));
    }
  }
  // The removals were not begun.
  for (const Change::Removal& removal : change.removals) settled.push_back(removal.item);
  clear_now(db, settled);
  if (orphan) return orphan;
  return failure;
}

}  // namespace

std::expected<void, Error> apply(sqlite3* db, const Keychain& keychain, const Change& change) {
  // Taken before the lock is waited for: a signal then ends that wait, and
  // after the intents' commit it waits until both sides agree.
  const termination::Hold hold;
  const auto failed = [&](const SqliteFailure& failure) {
    return std::unexpected(error::sqlite(change.message, failure));
  };
  std::vector<keychain::Item> items;
  for (const Change::Save& save : change.saves) items.push_back(save.item);
  for (const Change::Removal& removal : change.removals) items.push_back(removal.item);
  const std::set<keychain::Item> mine(items.begin(), items.end());
  const bool rows_first = change.saves.empty();
  std::vector<bool> was_named(change.removals.size(), false);
  const auto name_removals = [&]() -> std::expected<void, Error> {
    for (std::size_t j = 0; j < change.removals.size(); ++j) {
      auto row = named(db, change.database_id, change.removals[j].item);
      if (!row) return std::unexpected(row.error());
      was_named[j] = *row;
    }
    return {};
  };

  std::vector<keychain::Item> claimed;
  bool fresh = false;
  // The first transaction; false while another command changes one of the
  // items.
  const auto begin = [&]() -> std::expected<bool, Error> {
    auto transaction = metadata::Transaction::write(db);
    if (!transaction) return failed(transaction.error());
    claimed = claim(db, mine);
    if (change.check) {
      if (auto checked = change.check(); !checked) return std::unexpected(checked.error());
    }
    auto busy = held_by_others(db, items);
    if (!busy) return failed(busy.error());
    if (*busy) {
      claimed.clear();
      return false;
    }
    if (rows_first) {
      if (auto named_now = name_removals(); !named_now) return std::unexpected(named_now.error());
      if (auto stored = change.rows(); !stored) return std::unexpected(stored.error());
    } else {
      auto saved = database_saved(db, change.database_id, change.message);
      if (!saved) return std::unexpected(saved.error());
      fresh = !*saved;
    }
    if (auto recorded = record(db, change.database_id, items); !recorded) {
      return failed(recorded.error());
    }
    if (auto committed = transaction->commit(); !committed) return failed(committed.error());
    return true;
  };
  // Another command changing one of the items is waited for with the lock
  // let go; a signal ends that wait as it ends any wait for the lock.
  const auto give_up = std::chrono::steady_clock::now() + storage::kLockWaitBound;
  for (;;) {
    auto begun = begin();
    if (!begun) return std::unexpected(std::move(begun.error()));
    if (*begun) break;
    if (termination::requested() || std::chrono::steady_clock::now() >= give_up) {
      return std::unexpected(error::hide(storage::kInUse));
    }
    const timespec pause{0, 20'000'000L};
    ::nanosleep(&pause, nullptr);
  }
  // Cleared with the change's next write, not in a commit of their own.
  std::vector<keychain::Item> swept = remove_claimed(keychain, claimed);

  if (!rows_first) {
    std::vector<std::optional<std::string>> previous(change.saves.size());
    for (std::size_t i = 0; i < change.saves.size() && !fresh; ++i) {
      auto found = keychain.find(change.saves[i].item);
      // A value that is not text is no URL to put back.
      if (!found && found.error().kind() != Error::Kind::KeyringValueNotText) {
        clear_now(db, joined(items, swept));
        return std::unexpected(std::move(found.error()));
      }
      if (found) previous[i] = std::move(*found);
    }

    for (std::size_t i = 0; i < change.saves.size(); ++i) {
      auto saved = keychain.save(change.saves[i].item, change.saves[i].value);
      if (saved) continue;
      const bool unanswered = saved.error().kind() == Error::Kind::KeyringUnconfirmed;
      auto orphan = undo(db, keychain, change, previous, unanswered ? i + 1 : i,
                         unanswered ? std::optional<std::size_t>(i) : std::nullopt, swept);
      return std::unexpected(orphan ? std::move(*orphan) : std::move(saved.error()));
    }
    auto done = [&]() -> std::expected<void, Error> {
      auto transaction = metadata::Transaction::write(db);
      if (!transaction) return failed(transaction.error());
      if (auto named_now = name_removals(); !named_now) return named_now;
      if (auto stored = change.rows(); !stored) return stored;
      std::vector<keychain::Item> saved_items(
          items.begin(), items.begin() + static_cast<std::ptrdiff_t>(change.saves.size()));
      if (auto cleared = clear(db, joined(saved_items, swept)); !cleared) {
        return failed(cleared.error());
      }
      if (auto committed = transaction->commit(); !committed) return failed(committed.error());
      return {};
    }();
    if (!done) {
      auto orphan = undo(db, keychain, change, previous, change.saves.size(), std::nullopt, swept);
      return std::unexpected(orphan ? std::move(*orphan) : std::move(done.error()));
    }
  }

  std::expected<void, Error> outcome;
  // The sweep's removed items, when the rows came first; else cleared with
  // the rows.
  std::vector<keychain::Item> settled = rows_first ? swept : std::vector<keychain::Item>();
  // Once the keyring has not answered, it is asked nothing more: what is
  // left keeps its intent for the sweep, and a URL a row named is said to
  // stay.
  bool silent = false;
  for (std::size_t j = 0; j < change.removals.size(); ++j) {
    const Change::Removal& removal = change.removals[j];
    const bool said = was_named[j] && !removal.not_removed.empty();
    if (removal.only_if_named && !was_named[j]) {
      settled.push_back(removal.item);
      continue;
    }
    if (silent) {
      if (said && outcome) outcome = std::unexpected(orphaned(removal.not_removed, removal.item));
      continue;
    }
    auto gone = keychain.remove_if_present(removal.item);
    if (gone) {
      settled.push_back(removal.item);
      continue;
    }
    // A delete the keyring did not answer is carried out when it answers,
    // and the intent, kept, removes the item should it not be.
    if (gone.error().kind() == Error::Kind::KeyringUnconfirmed) {
      silent = true;
      continue;
    }
    silent = gone.error().kind() == Error::Kind::KeyringUnanswered;
    if (said) {
      outcome = std::unexpected(orphaned(removal.not_removed, removal.item));
    } else if (!silent) {
      outcome = std::unexpected(std::move(gone.error()));
    }
    if (!silent) break;
  }
  clear_now(db, settled);
  return outcome;
}

}  // namespace tarvex::keyring_items
