// Saving a PostgreSQL database through the catalogue while the keyring holds
// 2,000 items of other catalogues (a URL and a marker for each of 1,000
// databases), against the same adds with none of them, in the same run. The
// keyring is kept in this process, so what is timed is the catalogue's own
// work, not a keyring daemon's (which costs more per write as it holds more,
// whoever writes): an add reads no item it has not recorded itself, so the
// ratio stays near 1 and the items read per add at 0.
//
// Also the same adds while the catalogue holds 1,000 stale intents, left by
// commands killed outright, each for a URL item no row names (half of them
// still in the keyring), against none: a sweep settles a few a time, so the
// ratio stays small however many are left. The intents are put back before
// every add, outside its time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "bench/temp_folder.h"
#include "bench/timing.h"
#include "catalogue/permissions.h"
#include "catalogue/store.h"
#include "util/uuid.h"

namespace {

using namespace tarvex;

constexpr int kForeignDatabases = 1000;  // two items each
constexpr int kReferenceAdds = 200;

// A keyring in memory that counts the items it hands out.
class Keyring final : public keychain::Backend {
 public:
  std::expected<void, keychain::Failure> store(const keychain::Item& item,
                                               std::string_view value) override {
    items_[item] = std::string(value);
    return {};
  }
  std::expected<std::optional<std::string>, keychain::Failure> read(
      const keychain::Item& item) override {
    ++read_;
    const auto found = items_.find(item);
    if (found == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  std::expected<bool, keychain::Failure> remove(const keychain::Item& item) override {
    return items_.erase(item) > 0;
  }
  std::expected<keychain::Values, keychain::Failure> read_all(std::string_view service) override {
    keychain::Values out;
    for (const auto& [item, value] : items_) {
      if (item.service != service) continue;
      out.emplace(item.account, value);
      ++read_;
    }
    return out;
  }
  long read_count() const { return read_; }

 private:
  std::map<keychain::Item, std::string> items_;
  long read_ = 0;
};

void BM_AddBesideForeignItems(benchmark::State& state) {
  const auto keyring = std::make_shared<Keyring>();
  auto opened = DatabaseStore::open(bench::temp_folder() / "catalogue", Caller::Cli, keyring);
  if (!opened) {
    state.SkipWithError(opened.error().display().c_str());
    return;
  }
  DatabaseStore& store = *opened;
  bool failed = false;
  const auto add = [&] {
    auto added =
        store.add("Bench", DatabaseTarget{DatabaseTarget::Postgres{"postgres://u:pw@db.invalid/d"}},
                  Environment::Local, std::nullopt);
    failed = failed || !added;
  };

  double reference = 0;
  long read = keyring->read_count();
  for (int i = 0; i < kReferenceAdds; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    add();
    reference += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  reference /= kReferenceAdds;
  const double read_alone = static_cast<double>(keyring->read_count() - read) / kReferenceAdds;

  // Another catalogue's databases, each with its URL and its marker.
  for (int i = 0; i < kForeignDatabases; ++i) {
    const std::string id = uuid::generate().value_or("");
    for (const keychain::Item& item :
         {CredentialRole(CredentialRole::Read).reference(id), permissions::item(id)}) {
      failed =
          failed || !store.keychain().save(item, "postgres://other:secret@elsewhere.invalid/db");
    }
  }

  read = keyring->read_count();
  std::int64_t calls = 0;
  const double beside = bench::mean_seconds(state, add, &calls);
  if (failed) {
    state.SkipWithError("an add failed");
    return;
  }
  state.counters["reference_ms"] = reference * 1000;
  state.counters["beside_2000_ms"] = beside * 1000;
  state.counters["ratio"] = reference > 0 ? beside / reference : 0;
  state.counters["items_read_alone"] = read_alone;
  state.counters["items_read_beside"] =
      calls > 0 ? static_cast<double>(keyring->read_count() - read) / static_cast<double>(calls)
                : 0;
}
BENCHMARK(BM_AddBesideForeignItems)->Iterations(200)->Unit(benchmark::kMillisecond);

constexpr int kStaleIntents = 1000;

void BM_AddBesideStaleIntents(benchmark::State& state) {
  const auto keyring = std::make_shared<Keyring>();
  auto opened = DatabaseStore::open(bench::temp_folder() / "stale", Caller::Cli, keyring);
  if (!opened) {
    state.SkipWithError(opened.error().display().c_str());
    return;
  }
  DatabaseStore& store = *opened;
  bool failed = false;
  const auto add = [&] {
    auto added =
        store.add("Bench", DatabaseTarget{DatabaseTarget::Postgres{"postgres://u:pw@db.invalid/d"}},
                  Environment::Local, std::nullopt);
    failed = failed || !added;
  };
  double reference = 0;
  for (int i = 0; i < kReferenceAdds; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    add();
    reference += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  reference /= kReferenceAdds;

  // Of commands of an earlier boot, for databases that are gone.
  std::vector<std::string> ids;
  for (int i = 0; i < kStaleIntents; ++i) ids.push_back(uuid::generate().value_or(""));
  sqlite3* db = store.connection_for_testing();
  const auto top_up = [&] {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::string sql =
          "INSERT OR IGNORE INTO keyring_intents (database_id, keychain_service, "
          "keychain_account, owner) VALUES ('" +
          ids[i] + "', 'tarvex.database-urls', '" + ids[i] + "', 'an-earlier-boot/1/1')";
      failed = failed || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK;
      if (i % 2 == 0) {
        failed =
            failed || !store.keychain().save(CredentialRole(CredentialRole::Read).reference(ids[i]),
                                             "postgres://gone:secret@elsewhere.invalid/db");
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  };
  double total = 0;
  std::int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    top_up();
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    add();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ++calls;
  }
  if (failed) {
    state.SkipWithError("an add failed");
    return;
  }
  const double beside = calls > 0 ? total / static_cast<double>(calls) : 0;
  state.counters["reference_ms"] = reference * 1000;
  state.counters["beside_1000_stale_ms"] = beside * 1000;
  state.counters["ratio"] = reference > 0 ? beside / reference : 0;
}
BENCHMARK(BM_AddBesideStaleIntents)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
