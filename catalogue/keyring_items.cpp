#include "catalogue/keyring_items.h"

#include <sqlite3.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "catalogue/databases.h"
#include "catalogue/metadata_statements.h"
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

// Whether the process an intent names may still be writing. One that cannot
// be told is taken to be running: its item then waits rather than goes.
bool running(const std::string& owner) {
  if (owner == self()) return true;
  const std::size_t first = owner.find('/');
  const std::size_t second = owner.find('/', first + 1);
  if (first == std::string::npos || second == std::string::npos) return true;
  const std::string boot = owner.substr(0, first);
  const std::string pid = owner.substr(first + 1, second - first - 1);
  const std::string started = owner.substr(second + 1);
  const std::string our_boot = read_first_line("/proc/sys/kernel/random/boot_id");
  if (our_boot.empty()) return true;
  if (boot != our_boot) return false;  // every process of an earlier boot has ended
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return true;
  return start_time(pid) == started;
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

std::expected<std::optional<std::string>, Error> fingerprint_key_value(const Keychain& keychain,
                                                                       bool make) {
  auto key = keychain.find(fingerprint_key());
  if (!key) return std::unexpected(std::move(key.error()));
  if (*key || !make) return std::move(*key);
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
  if (auto saved = keychain.save(fingerprint_key(), hmac::hex(digest)); !saved) {
    return std::unexpected(saved.error());
  }
  // Another program may have made one at the same time: the one kept wins.
  auto kept = keychain.find(fingerprint_key());
  if (!kept) return std::unexpected(std::move(kept.error()));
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

std::expected<void, Error> record(sqlite3* db, std::string_view database_id,
                                  std::span<const keychain::Item> items, std::string_view message) {
  for (const keychain::Item& item : items) {
    auto recorded = metadata::change(db,
                                     "INSERT OR IGNORE INTO keyring_intents (database_id, "
                                     "keychain_service, keychain_account, owner) "
                                     "VALUES (?1, ?2, ?3, ?4)",
                                     {database_id, item.service, item.account, self()}, message);
    if (!recorded) return std::unexpected(recorded.error());
  }
  return {};
}

std::expected<void, Error> clear(sqlite3* db, std::span<const keychain::Item> items,
                                 std::string_view message) {
  for (const keychain::Item& item : items) {
    auto cleared = metadata::change(db,
                                    "DELETE FROM keyring_intents WHERE keychain_service = ?1 "
                                    "AND keychain_account = ?2 AND owner = ?3",
                                    {item.service, item.account, self()}, message);
    if (!cleared) return std::unexpected(cleared.error());
  }
  return {};
}

namespace {

// clear() in a transaction of its own. Best effort: an intent that stays
// only costs the next sweep a removal of an item that is gone already.
void clear_now(sqlite3* db, std::span<const keychain::Item> items) {
  if (items.empty()) return;
  auto transaction = metadata::Transaction::write(db);
  if (!transaction) return;
  if (!clear(db, items, {})) return;
  (void)transaction->commit();
}

}  // namespace

void sweep(sqlite3* db, const Keychain& keychain) {
  struct Intents {
    std::string database_id;
    bool running = false;
  };
  std::map<keychain::Item, std::vector<Intents>> found;
  {
    auto stmt = metadata::statement(
        db, "SELECT database_id, keychain_service, keychain_account, owner FROM keyring_intents",
        {});
    if (!stmt) return;
    for (;;) {
      auto row = metadata::step(stmt->get());
      if (!row) return;  // what is recorded cannot be told: nothing goes
      if (!*row) break;
      keychain::Item item{metadata::text(stmt->get(), 1), metadata::text(stmt->get(), 2)};
      found[std::move(item)].push_back(
          Intents{metadata::text(stmt->get(), 0), running(metadata::text(stmt->get(), 3))});
    }
  }
  for (const auto& [item, intents] : found) {
    bool waits = false;
    for (const Intents& intent : intents) waits = waits || intent.running;
    if (waits) continue;  // the command still under way settles it
    bool keep = true;
    for (const Intents& intent : intents) {
      if (!ours(intent.database_id, item)) continue;
      auto row = named(db, intent.database_id, item);
      if (!row) return;
      keep = keep && *row;
      if (!*row) break;
    }
    // One that stays is tried again by the next sweep.
    if (!keep && !keychain.remove_if_present(item)) continue;
    (void)metadata::change(db,
                           "DELETE FROM keyring_intents WHERE keychain_service = ?1 "
                           "AND keychain_account = ?2",
                           {item.service, item.account});
  }
}

std::expected<void, Error> write(sqlite3* db, const Keychain& keychain, const Pair& pair) {
  // Taken before the lock is waited for: a signal then ends that wait, and
  // after the intents' commit it waits until both sides agree.
  const termination::Hold hold;
  {
    auto transaction = metadata::Transaction::write(db);
    if (!transaction) return std::unexpected(error::sqlite(pair.message, transaction.error()));
    sweep(db, keychain);
    if (pair.before) {
      if (auto checked = pair.before(); !checked) return std::unexpected(checked.error());
    }
    if (auto recorded = record(db, pair.database_id, pair.items, pair.message); !recorded) {
      return std::unexpected(recorded.error());
    }
    if (auto committed = transaction->commit(); !committed) {
      return std::unexpected(error::sqlite(pair.message, committed.error()));
    }
  }
  if (auto written = pair.keyring(); !written) return std::unexpected(written.error());
  {
    auto done = [&]() -> std::expected<void, Error> {
      auto transaction = metadata::Transaction::write(db);
      if (!transaction) return std::unexpected(error::sqlite(pair.message, transaction.error()));
      if (auto stored = pair.rows(); !stored) return std::unexpected(stored.error());
      if (auto cleared = clear(db, pair.items, pair.message); !cleared) {
        return std::unexpected(cleared.error());
      }
      if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(error::sqlite(pair.message, committed.error()));
      }
      return {};
    }();
    if (done) return {};
    // Under the lock, so that what the undo reads of the rows stays so until
    // the keyring agrees: a database removed meanwhile is not given its URL
    // back. Without the lock the undo runs all the same, and the intents are
    // left for the sweep.
    auto transaction = metadata::Transaction::write(db);
    if (auto undone = pair.undo(); !undone) return std::unexpected(undone.error());
    if (transaction && clear(db, pair.items, pair.message)) (void)transaction->commit();
    return done;
  }
}

std::expected<Removal, Error> Removal::record(sqlite3* db, std::string_view database_id,
                                              std::vector<keychain::Item> items,
                                              std::string_view message) {
  if (auto recorded = keyring_items::record(db, database_id, items, message); !recorded) {
    return std::unexpected(recorded.error());
  }
  return Removal(db, std::move(items));
}

std::expected<void, Error> Removal::remove(const Keychain& keychain, const Failed& failed) {
  std::vector<keychain::Item> removed;
  std::expected<void, Error> outcome;
  for (const keychain::Item& item : items_) {
    if (auto gone = keychain.remove_if_present(item); !gone) {
      outcome = std::unexpected(failed(item, std::move(gone.error())));
      break;
    }
    removed.push_back(item);
  }
  clear_now(db_, removed);
  return outcome;
}

}  // namespace tarvex::keyring_items
