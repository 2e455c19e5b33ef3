#include "catalogue/databases.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "engine/escape.h"
#include "engine/postgres_connection.h"
#include "util/ascii.h"
#include "util/unicode.h"
#include "util/url.h"
#include "util/utf8.h"

namespace tarvex::databases {
namespace {
std::optional<std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

constexpr std::string_view kExpectedUrl =
    "Expected a PostgreSQL URL with a host (postgres:// or postgresql://)";
constexpr std::string_view kInvalidDetails = "Invalid saved SQLite connection details";

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

// True when the first and last characters are not white space and no
// character is a control character. The text is valid UTF-8.
bool plain(std::string_view text) {
  bool ok = true;
  std::optional<char32_t> last;
  utf8::for_each(text, [&](char32_t c, std::size_t offset, std::size_t) {
    if (offset == 0 && is_white_space(c)) ok = false;
    if (unicode::general_category(c) == unicode::Category::Cc) ok = false;
    last = c;
  });
  return ok && !(last && is_white_space(*last));
}

constexpr std::string_view kInvalidUrl = postgres::kInvalidText;
constexpr std::string_view kInvalidSavedUrl = "Invalid saved PostgreSQL connection string";

// A numeric address in one spelling ("[0:0::1]" and "::1" are one server);
// anything else (a name, a socket folder) as written.
std::string address_text(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  char text[INET6_ADDRSTRLEN];
  for (int family : {AF_INET6, AF_INET}) {
    if (::inet_pton(family, host.c_str(), address) == 1 &&
        ::inet_ntop(family, address, text, sizeof text) != nullptr) {
      return text;
    }
  }
  return host;
}

// A port as libpq reads it: a decimal number, blanks around it allowed;
// anything else as written (no connection gets past it).
std::string port_text(const std::string& port) {
  const auto first = port.find_first_not_of(" \t\n\v\f\r");
  const auto last = port.find_last_not_of(" \t\n\v\f\r");
  if (first == std::string::npos) return port;
  std::string_view digits = std::string_view(port).substr(first, last - first + 1);
  if (digits.front() == '+') digits.remove_prefix(1);
  int number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size()) return port;
  return std::to_string(number);
}

// The keys of a connection text that choose the server and the database, as
// the engine hands them to libpq, which reads a key given empty as none
// given. One absent on both sides is taken from the same environment for
// both.
struct Destination {
  std::optional<std::string> host;
  std::optional<std::string> hostaddr;
  std::optional<std::string> port;
  std::optional<std::string> database;
  bool service = false;  // read from a service file when connecting
  bool several = false;  // a list of hosts, addresses or ports: tried in turn
  friend bool operator==(const Destination&, const Destination&) = default;
};

std::expected<Destination, Error> destination(std::string_view url, std::string_view invalid) {
  auto settings = postgres::parse_settings(connection_text(url));
  if (!settings) return std::unexpected(error::hide(invalid));
  Destination found;
  for (const auto& [key, value] : settings->options) {
    if (value.empty()) continue;
    const bool listed = value.find(',') != std::string::npos;
    if (key == "service") {
      found.service = true;
    } else if (key == "host") {
      found.host = address_text(value);
      found.several = found.several || listed;
    } else if (key == "hostaddr") {
      found.hostaddr = address_text(value);
      found.several = found.several || listed;
    } else if (key == "port") {
      found.port = port_text(value);
      found.several = found.several || listed;
    } else if (key == "dbname") {
      found.database = value;
    }
  }
  return found;
}

bool is_scheme_char(char c) {
  return ascii::is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::expected<void, Error> validate_url(std::string_view text) {
  auto refused = [] { return std::unexpected(error::hide(kExpectedUrl)); };
  auto parsed = url::parse(text);
  if (!parsed) return refused();
  if (parsed->scheme != "postgres" && parsed->scheme != "postgresql") return refused();
  if (!parsed->host || parsed->host->empty()) return refused();
  if (parsed->fragment) return refused();
  // The parser strips and removes what these two rules refuse; the text
  // itself is judged, so nothing the parser cleaned away goes unnoticed.
  if (parsed->stripped_outer || parsed->removed_tab_or_newline || !plain(text)) return refused();
  // What every use of the URL would refuse is refused now, by the same parser.
  if (auto settings = postgres::parse_settings(connection_text(text)); !settings) {
    return std::unexpected(settings.error());
  }
  return {};
}

std::expected<void, Error> same_target(std::string_view read_url, std::string_view write_url,
                                       CredentialRole changed) {
  const bool read_saved = changed == CredentialRole::Write;
  auto read = destination(read_url, read_saved ? kInvalidSavedUrl : kInvalidUrl);
  if (!read) return std::unexpected(read.error());
  auto write = destination(write_url, read_saved ? kInvalidUrl : kInvalidSavedUrl);
  if (!write) return std::unexpected(write.error());
  if (read->service || write->service || read->several || write->several) {
    return std::unexpected(error::hide(
        "The read and write connection strings must each name one host and no service, so that "
        "both reach the same database"));
  }
  if (*read != *write) {
    return std::unexpected(error::hide(
        read_saved ? "The write connection string must name the same host, port, and database as "
                     "the read one"
                   : "The read connection string must name the same host, port, and database as "
                     "the write one; remove the write user first"));
  }
  return {};
}

std::string connection_text(std::string_view url) {
  std::string text(url);
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return text;
  const char first = text[0];
  if (!ascii::is_alpha(first)) return text;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(text[i])) return text;
  }
  for (std::size_t i = 0; i < colon; ++i) text[i] = ascii::lower(text[i]);
  return text;
}

std::expected<std::string, Error> sqlite_details_json(const SqliteDetails& details) {
  if (!utf8::valid(details.path)) {
    return std::unexpected(error::hide(kPathNotUtf8));
  }
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["path"] = details.path;
  return object.dump();
}

std::expected<SqliteDetails, Error> parse_sqlite_details(std::string_view json) {
  // The reader keeps the last of repeated members; a repeated "path" must
  // not be settled that way, so the members of the outer object are counted
  // while parsing.
  int depth = 0;
  int paths = 0;
  nlohmann::json::parser_callback_t count_paths = [&](int, nlohmann::json::parse_event_t event,
                                                      nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) ++depth;
    if (event == Event::object_end) --depth;
    if (event == Event::key && depth == 1 && parsed.is_string() &&
        parsed.get_ref<const std::string&>() == "path") {
      ++paths;
    }
    return true;
  };
  auto value = nlohmann::json::parse(json.begin(), json.end(), count_paths,
                                     /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object() || paths != 1) {
    return std::unexpected(error::hide(kInvalidDetails));
  }
  auto path = value.find("path");
  if (path == value.end() || !path->is_string()) {
    return std::unexpected(error::hide(kInvalidDetails));
  }
  return SqliteDetails{path->get<std::string>()};
}

std::expected<std::string, Error> parse_name(std::string_view text) {
  auto refused = [] {
    return std::unexpected(error::hide(
        "Name must not be empty or contain control, invisible, or line-breaking characters"));
  };
  if (!utf8::valid(text)) return refused();
  std::size_t begin = text.size();
  std::size_t end = 0;
  utf8::for_each(text, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (is_white_space(c)) return;
    if (begin == text.size()) begin = offset;
    end = offset + length;
  });
  if (begin >= end) return refused();
  const std::string_view name = text.substr(begin, end - begin);
  bool unsafe = false;
  utf8::for_each(name, [&](char32_t c, std::size_t, std::size_t) {
    if (escape::is_unsafe(c)) unsafe = true;
  });
  if (unsafe) return refused();
  return std::string(name);
}

std::expected<std::filesystem::path, Error> data_dir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (auto home = home_dir()) {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    return std::unexpected(error::hide("Could not find the application data directory"));
  }
  return base / "Tarvex";
}

}  // namespace tarvex::databases
