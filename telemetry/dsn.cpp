#include "telemetry/dsn.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace tarvex::telemetry {
namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_digit);
}

// A host name of dot-separated labels of letters, digits and inner hyphens.
bool is_host_name(std::string_view host) {
  if (host.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-' ||
        !std::ranges::all_of(label, [](char c) { return is_alnum(c) || c == '-'; })) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// "[" hex digits, colons and dots "]": the shape of an IPv6 literal; the
// resolver refuses anything that is shaped so but is no address.
bool is_ipv6_literal(std::string_view host) {
  return host.size() > 2 && host.front() == '[' && host.back() == ']' &&
         std::ranges::all_of(host.substr(1, host.size() - 2), [](char c) {
           return is_lower_hex(c) || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
         });
}

bool is_loopback(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

bool is_path_segment(std::string_view segment) {
  return !segment.empty() && std::ranges::all_of(segment, [](char c) {
    return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

}  // namespace

std::optional<Dsn> parse_dsn(std::string_view text, Schemes schemes) {
  Dsn dsn;
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  dsn.scheme = std::string(text.substr(0, scheme_end));
  if (dsn.scheme != "https" && !(dsn.scheme == "http" && schemes == Schemes::AlsoLoopbackHttp)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(scheme_end + 3);

  const std::size_t at = rest.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view key = rest.substr(0, at);
  if (key.size() != 32 || !std::ranges::all_of(key, is_lower_hex)) return std::nullopt;
  dsn.public_key = std::string(key);
  rest.remove_prefix(at + 1);

  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = rest.substr(slash);

  // A port follows the last colon, unless that colon is inside "[...]".
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    unsigned value = 0;
    if (!all_digits(port) || port.size() > 5 ||
        std::from_chars(port.data(), port.data() + port.size(), value).ec != std::errc{} ||
        value == 0 || value > 65535) {
      return std::nullopt;
    }
    dsn.port = static_cast<std::uint16_t>(value);
    authority = authority.substr(0, colon);
  }
  if (!is_host_name(authority) && !is_ipv6_literal(authority)) return std::nullopt;
  dsn.host = std::string(authority);
  if (dsn.scheme == "http" && !is_loopback(dsn.host)) return std::nullopt;

  // The last segment is the project; any before it are the prefix.
  const std::size_t last = path.rfind('/');
  const std::string_view project = path.substr(last + 1);
  if (!all_digits(project)) return std::nullopt;
  dsn.project_id = std::string(project);
  const std::string_view prefix = path.substr(0, last);
  std::size_t start = 1;
  while (start <= prefix.size()) {
    const std::size_t next = std::min(prefix.find('/', start), prefix.size());
    if (!is_path_segment(prefix.substr(start, next - start))) return std::nullopt;
    start = next + 1;
  }
  dsn.path_prefix = std::string(prefix);
  return dsn;
}

std::string envelope_url(const Dsn& dsn) {
  const std::string port = dsn.port ? fmt::format(":{}", *dsn.port) : std::string();
  return fmt::format("{}://{}{}{}/api/{}/envelope/", dsn.scheme, dsn.host, port, dsn.path_prefix,
                     dsn.project_id);
}

std::string auth_header_value(const Dsn& dsn, std::string_view client) {
  return fmt::format("Sentry sentry_version=7, sentry_client={}, sentry_key={}", client,
                     dsn.public_key);
}

}  // namespace tarvex::telemetry
