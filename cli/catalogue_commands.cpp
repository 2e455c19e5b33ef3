#include "cli/catalogue_commands.h"

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "catalogue/permissions.h"
#include "cli/query_commands.h"
#include "cli/results.h"

namespace tarvex::cli {

namespace {

std::string environment_word(Environment environment) { return std::string(environment.as_str()); }

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// ---- Databases.

std::expected<void, CommandError> add_database(DatabaseStore& store, const AddArgs& args,
                                               const ReadInput& read_input) {
  if (args.file.has_value() == args.url.has_value()) {
    return std::unexpected(CommandError::message("Provide exactly one of --file or --url"));
  }
  DatabaseTarget target;
  if (args.file) {
    target.value = DatabaseTarget::Sqlite{args.file->string()};
  } else {
    auto url = read_url(*args.url, read_input);
    if (!url) return std::unexpected(std::move(url.error()));
    target.value = DatabaseTarget::Postgres{std::move(*url)};
  }
  auto added = store.add(args.name, target, args.environment, view_of(args.group));
  if (!added) return std::unexpected(std::move(added.error()));
  print_block(BlockKind::Success, "Added " + environment_word(added->environment) + " database " +
                                      added->name.as_str() + " (" + dimmed(added->id) + ").");
  return {};
}

std::expected<void, CommandError> list_databases(const DatabaseStore& store,
                                                 const DatabaseCommand::List& list) {
  auto listing = store.listing(view_of(list.group));
  if (!listing) return std::unexpected(std::move(listing.error()));
  const std::vector<Database>* databases = &listing->databases;
  if (databases->empty()) {
    print_block(BlockKind::Notice,
                list.group ? "No databases in this group."
                           : "No databases saved. Add one with: tarvex database add <name> "
                             "--file <path>");
    return {};
  }
  static const std::vector<std::string> headings = {"id",          "name",  "type",
                                                    "environment", "users", "group"};
  std::vector<Row> rows;
  rows.reserve(databases->size());
  for (const Database& database : *databases) {
    const bool production = database.environment == Environment::Production;
    rows.push_back({
        {database.id, CellStyle::Plain},
        {database.name.as_str(), CellStyle::Plain},
        {database.type, CellStyle::Plain},
        {environment_word(database.environment), production ? CellStyle::Yellow : CellStyle::Plain},
        describe_users(database.users),
        database.group ? Cell{describe_path(database.group->path), CellStyle::Plain}
                       : Cell{"-", CellStyle::Dim},
    });
  }
  print_list(headings, rows, 0, false);
  // The rule makes them production; the user is told it is the keyring's
  // doing, not their settings.
  if (const auto& unreadable = listing->environments_unreadable) {
    print_block(BlockKind::Notice,
                permissions::unreadable_reason(*unreadable) +
                    ", so the environments could not be read and every database is shown as "
                    "production.");
  }
  return {};
}

std::expected<void, CommandError> move_database(DatabaseStore& store,
                                                const DatabaseCommand::Move& move) {
  auto database = find_database(store, move.id);
  if (!database) return std::unexpected(std::move(database.error()));
  const std::string& name = database->name.as_str();
  if (!database->group && !move.group) {
    print_block(BlockKind::Notice, name + " is not in a group.");
    return {};
  }
  if (move.group && database->group && database->group->id == *move.group) {
    print_block(BlockKind::Notice,
                name + " is already in " + describe_path(database->group->path) + ".");
    return {};
  }
  auto moved = store.set_database_group(database->id, view_of(move.group));
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (!move.group) {
    print_block(BlockKind::Success, "Moved database " + name + " out of its group.");
    return {};
  }
  auto group = find_group(store, *move.group);
  if (!group) return std::unexpected(std::move(group.error()));
  print_block(BlockKind::Success,
              "Moved database " + name + " into " + describe_path(group->path) + ".");
  return {};
}

std::expected<void, CommandError> remove_database(DatabaseStore& store,
                                                  const DatabaseCommand::Remove& remove) {
  auto name = store.remove(remove.id);
  if (!name) return std::unexpected(std::move(name.error()));
  print_block(BlockKind::Success,
              "Removed database " + name->as_str() + " (" + dimmed(remove.id) + ").");
  return {};
}

// ---- Groups.

std::expected<void, CommandError> add_group(DatabaseStore& store, const GroupCommand::Add& add) {
  auto group = store.add_group(add.name, view_of(add.parent));
  if (!group) return std::unexpected(std::move(group.error()));
  print_block(BlockKind::Success,
              "Added group " + describe_path(group->path) + " (" + dimmed(group->id) + ").");
  return {};
}

std::expected<void, CommandError> list_groups(const DatabaseStore& store) {
  auto groups = store.groups();
  if (!groups) return std::unexpected(std::move(groups.error()));
  if (groups->empty()) {
    print_block(BlockKind::Notice, "No groups. Add one with: tarvex group add <name>");
    return {};
  }
  static const std::vector<std::string> headings = {"id", "path"};
  std::vector<Row> rows;
  rows.reserve(groups->size());
  for (const Group& group : *groups) {
    rows.push_back({{group.id, CellStyle::Plain}, {describe_path(group.path), CellStyle::Plain}});
  }
  print_list(headings, rows, 0, false);
  return {};
}

std::expected<void, CommandError> rename_group(DatabaseStore& store,
                                               const GroupCommand::Rename& rename) {
  auto old = find_group(store, rename.id);
  if (!old) return std::unexpected(std::move(old.error()));
  auto renamed = store.rename_group(rename.id, rename.name);
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  print_block(BlockKind::Success,
              "Renamed group " + old->name.as_str() + " to " + renamed->name.as_str() + ".");
  return {};
}

std::expected<void, CommandError> move_group(DatabaseStore& store, const GroupCommand::Move& move) {
  auto group = find_group(store, move.id);
  if (!group) return std::unexpected(std::move(group.error()));
  const std::string& name = group->name.as_str();
  if (!group->parent_id && !move.parent) {
    print_block(BlockKind::Notice, name + " is already at the top level.");
    return {};
  }
  if (move.parent && group->parent_id == *move.parent) {
    auto parent = find_group(store, *move.parent);
    if (!parent) return std::unexpected(std::move(parent.error()));
    print_block(BlockKind::Notice, name + " is already in " + describe_path(parent->path) + ".");
    return {};
  }
  auto moved = store.move_group(move.id, view_of(move.parent));
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (!move.parent) {
    print_block(BlockKind::Success, "Moved group " + name + " to the top level.");
    return {};
  }
  auto parent = find_group(store, *move.parent);
  if (!parent) return std::unexpected(std::move(parent.error()));
  print_block(BlockKind::Success,
              "Moved group " + name + " into " + describe_path(parent->path) + ".");
  return {};
}

std::expected<void, CommandError> remove_group(DatabaseStore& store,
                                               const GroupCommand::Remove& remove) {
  auto name = store.remove_group(remove.id);
  if (!name) return std::unexpected(std::move(name.error()));
  print_block(BlockKind::Success,
              "Removed group " + name->as_str() + " (" + dimmed(remove.id) + ").");
  return {};
}

// ---- Users.

std::expected<void, CommandError> set_user(DatabaseStore& store, const SetUserArgs& args,
                                           const ReadInput& read_input) {
  auto url = read_url(args.url, read_input);
  if (!url) return std::unexpected(std::move(url.error()));
  const CredentialRole role = args.read ? CredentialRole::Read : CredentialRole::Write;
  auto removed_write = store.set_user(args.id, role, *url);
  if (!removed_write) return std::unexpected(std::move(removed_write.error()));
  auto name = database_name(store, args.id);
  if (!name) return std::unexpected(std::move(name.error()));
  print_block(BlockKind::Success, std::string("Saved the ") + (args.read ? "read-only" : "write") +
                                      " user for " + name->as_str() + ".");
  if (*removed_write) {
    print_block(BlockKind::Notice,
                "Removed the write user: it can only exist alongside the read-only user it was "
                "saved with.");
  }
  return {};
}

std::expected<void, CommandError> remove_user(DatabaseStore& store,
                                              const UserCommand::Remove& remove) {
  auto removed = store.remove_write_user(remove.id);
  if (!removed) return std::unexpected(std::move(removed.error()));
  auto name = database_name(store, remove.id);
  if (!name) return std::unexpected(std::move(name.error()));
  print_block(BlockKind::Success, "Removed the write user for " + name->as_str() + ".");
  return {};
}

std::expected<void, CommandError> user_privileges(DatabaseStore& store,
                                                  const UserCommand::Privileges& check) {
  auto timeout = command_timeout(check.timeout);
  if (!timeout) return std::unexpected(std::move(timeout.error()));
  auto privileges = store.privileges(check.id, *timeout);
  if (!privileges) return std::unexpected(std::move(privileges.error()));
  auto name = database_name(store, check.id);
  if (!name) return std::unexpected(std::move(name.error()));
  print_privileges(*privileges, *name);
  return {};
}

}  // namespace

std::expected<Database, CommandError> find_database(const DatabaseStore& store,
                                                    std::string_view id) {
  auto databases = store.list();
  if (!databases) return std::unexpected(std::move(databases.error()));
  for (Database& database : *databases) {
    if (database.id == id) return std::move(database);
  }
  return std::unexpected(CommandError::message(databases::kNotFound));
}

std::expected<Group, CommandError> find_group(const DatabaseStore& store, std::string_view id) {
  auto groups = store.groups();
  if (!groups) return std::unexpected(std::move(groups.error()));
  for (Group& group : *groups) {
    if (group.id == id) return std::move(group);
  }
  return std::unexpected(CommandError::message("Group not found"));
}

std::expected<EscapedText, CommandError> database_name(const DatabaseStore& store,
                                                       std::string_view id) {
  auto database = find_database(store, id);
  if (!database) return std::unexpected(std::move(database.error()));
  return std::move(database->name);
}

std::expected<std::string, CommandError> read_url(const std::string& argument,
                                                  const ReadInput& read_input) {
  if (argument != "-") return argument;
  // Far more than any URL; a file or a device given by mistake is not read on.
  constexpr std::size_t kUrlBound = 64 * 1024;
  auto text = read_text_input(read_input, "Could not read the URL from stdin", kUrlBound);
  if (!text) return text;
  const std::size_t end = text->find_last_not_of("\r\n");
  text->resize(end == std::string::npos ? 0 : end + 1);
  return std::move(*text);
}

std::string describe_path(std::span<const EscapedText> path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += " > ";
    out += path[i].as_str();
  }
  return out;
}

Cell describe_users(std::span<const CredentialSummary> users) {
  if (users.empty()) return {"-", CellStyle::Dim};
  Cell cell;
  for (const CredentialSummary& user : users) {
    if (!cell.text.empty()) cell.text += ", ";
    cell.text += user.role == CredentialRole::Read ? "read-only" : "write";
    if (user.read_only == false) {
      cell.text += " (CAN WRITE)";
      cell.style = CellStyle::Red;
    } else if (user.read_only == true) {
      cell.text += " (checked)";
    }
  }
  return cell;
}

std::expected<void, CommandError> run_database(DatabaseStore& store, const DatabaseCommand& command,
                                               const RunSettings& settings) {
  return std::visit(
      [&](const auto& c) -> std::expected<void, CommandError> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, DatabaseCommand::Add>)
          return add_database(store, c, settings.read_input);
        if constexpr (std::is_same_v<T, DatabaseCommand::List>) return list_databases(store, c);
        if constexpr (std::is_same_v<T, DatabaseCommand::Move>) return move_database(store, c);
        if constexpr (std::is_same_v<T, DatabaseCommand::Remove>) return remove_database(store, c);
      },
      command.command);
}

std::expected<void, CommandError> run_group(DatabaseStore& store, const GroupCommand& command) {
  return std::visit(
      [&](const auto& c) -> std::expected<void, CommandError> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, GroupCommand::Add>) return add_group(store, c);
        if constexpr (std::is_same_v<T, GroupCommand::List>) return list_groups(store);
        if constexpr (std::is_same_v<T, GroupCommand::Rename>) return rename_group(store, c);
        if constexpr (std::is_same_v<T, GroupCommand::Move>) return move_group(store, c);
        if constexpr (std::is_same_v<T, GroupCommand::Remove>) return remove_group(store, c);
      },
      command.command);
}

std::expected<void, CommandError> run_user(DatabaseStore& store, const UserCommand& command,
                                           const RunSettings& settings) {
  return std::visit(
      [&](const auto& c) -> std::expected<void, CommandError> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, UserCommand::Set>)
          return set_user(store, c, settings.read_input);
        if constexpr (std::is_same_v<T, UserCommand::Remove>) return remove_user(store, c);
        if constexpr (std::is_same_v<T, UserCommand::Privileges>) return user_privileges(store, c);
      },
      command.command);
}

}  // namespace tarvex::cli
