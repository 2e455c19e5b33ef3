/*
 * Parses absolute URLs of non-special schemes into a Url, writes a Url back as text, splits list
 * paths and percent-decodes. parse first checks UTF-8 and lets clean strip and record what the
 * standard removes. It then reads the scheme and walks the cleaned input once through a state
 * machine, in which a state can step p back so that the next state rereads a character. The states
 * share one buffer and percent-encode each byte into its part through encode_byte and the sets in
 * in_set. Hosts go through parse_host, and IPv6 hosts through parse_ipv6 and serialize_ipv6.
 */
#include "util/url.h"

#include <array>
#include <utility>

#include "util/ascii.h"
#include "util/utf8.h"

namespace tarvex::url {
namespace {

using ascii::equals_ignoring_case;
using ascii::hex_value;
using ascii::is_alpha;
using ascii::lower;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The byte is taken as unsigned, so space and every C0 control, NUL included, count, while UTF-8
// bytes from 0x80 up do not.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The standard's percent-encode sets, each a superset of the one before.
// Every byte from 0x80 up (the UTF-8 of a non-ASCII character) is in all.
enum class Set : std::uint8_t { C0Control, Fragment, Query, Path, Userinfo };

// Bytes below 0x20, 0x7F and every byte from 0x80 up are encoded in all sets, and each set then
// adds printable characters; Path and Userinfo do so by asking the set before them, so '#' is in
// Path through Query, while '`' is in Fragment and Path but not in Query.
bool in_set(unsigned char b, Set set) {
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case Set::C0Control:
      return false;
    case Set::Fragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case Set::Query:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case Set::Path:
      return in_set(b, Set::Query) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
    case Set::Userinfo:
      return in_set(b, Set::Path) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
             (b >= '[' && b <= '^') || b == '|';
  }
  return true;
}

void encode_byte(std::string& out, char c, Set set) {
  // Upper-case hex, high nibble first: byte 0xC3 gives "%C3" and a space (0x20) gives "%20".
  const auto b = static_cast<unsigned char>(c);
  if (in_set(b, set)) {
    out += '%';
    out += ascii::kUpperHexDigits[b >> 4];
    out += ascii::kUpperHexDigits[b & 0xF];
  } else {
    out += c;
  }
}

void encode(std::string& out, std::string_view text, Set set) {
  for (char c : text) encode_byte(out, c, set);
}

// '%' is not listed, so an opaque host such as "a%zz{b}" passes as written.
bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// "%2e" is matched in any case, so "%2E%2e" counts as ".."; the Path state tests its already
// encoded buffer, in which '.' and '%' are never escaped.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// The standard's IPv6 parser, on the text between the brackets.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  // piece is the index of the next 16-bit piece to fill and compress is the piece where "::"
  // stood; at yields NUL past the end, so lookahead needs no bounds check.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  auto eof = [&] { return p >= in.size(); };

  // A leading colon must begin "::"; both colons are consumed and compress is set to piece 1, with
  // the zeros placed at the end.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    // A colon here is the second of a "::", because a piece's own trailing colon is consumed after
    // its digits; a second "::" fails, as in "1::2::3".
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read, so in "12345" the fifth digit is left behind and fails at
    // the check below.
    while (length < 4 && !eof() && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (!eof() && at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof() || !is_digit(at(p))) return std::nullopt;
        while (!eof() && is_digit(at(p))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!v4) {
            v4 = number;
          } else if (*v4 == 0) {
            return std::nullopt;  // no leading zeros
          } else {
            *v4 = *v4 * 10 + number;
          }
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A colon after a piece must be followed by more text, so "1:" fails; any other character also
    // fails.
    if (!eof() && at(p) == ':') {
      ++p;
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // The pieces after compress move to the end. For "2001:db8::1", 2001 and db8 fill pieces 0 and
    // 1, "::" sets compress to 3, 1 goes to piece 3 and piece ends at 4; one swap then moves the 1
    // to piece 7, with zeros in between.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::size_t best_start = 8;
  // best_length starts at 1, so only runs of two or more zeros qualify, and the strict comparison
  // keeps the first of equal runs: [1,0,0,2,0,0,3,4] gives "[1::2:0:0:3:4]".
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    // The piece before the run has already written its trailing colon, so one more colon makes
    // "::", except at the start. ignore0 then skips the rest of the run, so [1,0,0,0,0,0,0,0]
    // gives "[1::]".
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char digits[4];
    int n = 0;
    unsigned v = address[i];
    // Lower-case hex without leading zeros, collected lowest digit first and written out in
    // reverse.
    do {
      digits[n++] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (n > 0) out += digits[--n];
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

struct Host {
  std::string text;
  bool ipv6 = false;
};

std::expected<Host, Failure> parse_host(std::string_view in) {
  if (!in.empty() && in.front() == '[') {
    // A lone "[" or an unclosed bracket, as in "[::1" or "[::1]x", is an invalid host rather than
    // an invalid address.
    if (in.size() < 2 || in.back() != ']') return std::unexpected(Failure::InvalidHost);
    const auto address = parse_ipv6(in.substr(1, in.size() - 2));
    if (!address) return std::unexpected(Failure::InvalidIpv6);
    return Host{serialize_ipv6(*address), true};
  }
  // An opaque host: refused only for the characters that would change how
  // the URL reads; kept as written otherwise.
  for (char c : in)
    if (is_forbidden_host_char(c)) return std::unexpected(Failure::InvalidHost);
  Host host;
  // C0Control escapes only controls, 0x7F and non-ASCII bytes, so "café" becomes "caf%C3%A9" and
  // letter case is kept; an empty input gives an empty host.
  encode(host.text, in, Set::C0Control);
  return host;
}

// Removes what the standard removes before parsing, noting what it did.
std::string clean(std::string_view text, Url& url) {
  // Both ends drop bytes up to 0x20, so input made only of spaces becomes empty and later fails as
  // NoScheme.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_c0_or_space(text[begin])) ++begin;
  while (end > begin && is_c0_or_space(text[end - 1])) --end;
  url.stripped_outer = begin != 0 || end != text.size();
  std::string out;
  out.reserve(end - begin);
  // Tabs, line feeds and carriage returns are dropped wherever they stand inside, and parse reads
  // the returned copy from here on.
  for (std::size_t i = begin; i < end; ++i) {
    if (is_tab_or_newline(text[i])) {
      url.removed_tab_or_newline = true;
    } else {
      out += text[i];
    }
  }
  return out;
}

void append_segment(Url& url, std::string_view segment) {
  url.path += '/';
  url.path += segment;
}

// Cutting at the last '/' drops the last segment; "/a" becomes "" and an empty path stays empty,
// so ".." never climbs above the root.
void shorten_path(Url& url) {
  const std::size_t last = url.path.rfind('/');
  if (last != std::string::npos) url.path.resize(last);
}

enum class State : std::uint8_t {
  PathOrAuthority,
  Authority,
  Host,
  Port,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

// Compares exactly and in lower case; parse lower-cases the scheme before calling.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::expected<Url, Failure> parse(std::string_view text) {
  if (!utf8::valid(text)) return std::unexpected(Failure::NotUtf8);
  Url url;
  const std::string input = clean(text, url);
  const std::size_t n = input.size();

  // Scheme: an ASCII letter, then letters, digits, "+", "-" and ".", then ":".
  std::size_t p = 0;
  if (n == 0 || !is_alpha(input[0])) return std::unexpected(Failure::NoScheme);
  while (p < n && (is_alpha(input[p]) || is_digit(input[p]) || input[p] == '+' || input[p] == '-' ||
                   input[p] == '.')) {
    url.scheme += lower(input[p]);
    ++p;
  }
  if (p >= n || input[p] != ':') return std::unexpected(Failure::NoScheme);
  if (is_special_scheme(url.scheme)) return std::unexpected(Failure::SpecialScheme);
  ++p;

  State state;
  // A first '/' is consumed here; without one, the rest of the input, even when empty as in "x:",
  // is an opaque path.
  if (p < n && input[p] == '/') {
    state = State::PathOrAuthority;
    ++p;
  } else {
    url.opaque_path = true;
    state = State::OpaquePath;
  }

  std::string buffer;
  bool at_sign_seen = false;
  bool password_token_seen = false;
  bool inside_brackets = false;
  // One step past the end stands for the end of input, as in the standard.
  for (;; ++p) {
    const bool eof = p >= n;
    const char c = eof ? '\0' : input[p];
    switch (state) {
      case State::PathOrAuthority:
        if (!eof && c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          // Stepping back lets the Path state reread this character as the start of the first
          // segment, as in "x:/db".
          --p;
        }
        break;

      case State::Authority:
        if (!eof && c == '@') {
          // A later '@' shows that the earlier one belonged to the credentials, so it comes back
          // as "%40": "a@b@h" gives username "a%40b".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ':' in all the credential text splits user from password; later ones
            // are encoded, so "p:w" gives password "p%3Aw".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_byte(password_token_seen ? url.password : url.username, b, Set::Userinfo);
          }
          buffer.clear();
        } else if (eof || c == '/' || c == '?' || c == '#') {
          if (at_sign_seen && buffer.empty()) return std::unexpected(Failure::MissingHost);
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += c;
        }
        break;

      case State::Host:
        // Tracking brackets keeps an IPv6 address's colons in the host instead of starting a port.
        if (!eof && c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::unexpected(Failure::MissingHost);
          auto host = parse_host(buffer);
          if (!host) return std::unexpected(host.error());
          url.host = std::move(host->text);
          url.host_is_ipv6 = host->ipv6;
          buffer.clear();
          state = State::Port;
        } else if (eof || c == '/' || c == '?' || c == '#') {
          // Stepping back lets PathStart see the same terminator.
          --p;
          auto host = parse_host(buffer);
          if (!host) return std::unexpected(host.error());
          url.host = std::move(host->text);
          url.host_is_ipv6 = host->ipv6;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;

      case State::Port:
        if (!eof && is_digit(c)) {
          buffer += c;
        } else if (eof || c == '/' || c == '?' || c == '#') {
          if (!buffer.empty()) {
            unsigned long value = 0;
            for (char d : buffer) {
              // The check after each digit stops long input before the value can overflow. Leading
              // zeros vanish, so "00080" gives 80, and an empty port leaves port absent.
              value = value * 10 + static_cast<unsigned long>(d - '0');
              if (value > 65535) return std::unexpected(Failure::InvalidPort);
            }
            url.port = static_cast<std::uint16_t>(value);
          }
          buffer.clear();
          state = State::PathStart;
          --p;
        } else {
          return std::unexpected(Failure::InvalidPort);
        }
        break;

      case State::PathStart:
        if (!eof && c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (!eof && c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (!eof) {
          state = State::Path;
          // A leading '/' is consumed as the separator, and anything else is reread as the first
          // character of a segment; at eof nothing happens and the path stays "".
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (eof || c == '/' || c == '?' || c == '#') {
          // A ".." or "." followed by anything other than '/' still leaves a trailing empty
          // segment, so "/a/.." gives "/" and "/a/." gives "/a/", while "/a/../c" gives "/c".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (c != '/') append_segment(url, "");
          } else if (is_single_dot(buffer)) {
            if (c != '/') append_segment(url, "");
          } else {
            append_segment(url, buffer);
          }
          buffer.clear();
          if (!eof && c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (!eof && c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          encode_byte(buffer, c, Set::Path);
        }
        break;

      case State::OpaquePath:
        if (!eof && c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (!eof && c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (!eof) {
          // Only controls and non-ASCII bytes are encoded here, so "mailto:A b" keeps its space.
          encode_byte(url.path, c, Set::C0Control);
        }
        break;

      case State::Query:
        if (!eof && c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (!eof) {
          encode_byte(*url.query, c, Set::Query);
        }
        break;

      case State::Fragment:
        // Fragment never leaves its state, so a later '?' or '#' is kept as text.
        if (!eof) encode_byte(*url.fragment, c, Set::Fragment);
        break;
    }
    // The run is over once a state has seen the end and not stepped back.
    if (p >= n) break;
  }
  return url;
}

std::expected<Url, Failure> parse_strict(std::string_view text) {
  auto url = parse(text);
  if (!url) return url;
  // Outer stripping is checked first, so text that has both kinds reports OuterControlOrSpace.
  if (url->stripped_outer) return std::unexpected(Failure::OuterControlOrSpace);
  if (url->removed_tab_or_newline) return std::unexpected(Failure::TabOrNewline);
  return url;
}

std::string serialize(const Url& url) {
  std::string out = url.scheme;
  out += ':';
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) {
        out += ':';
        out += url.password;
      }
      out += '@';
    }
    out += *url.host;
    if (url.port) {
      out += ':';
      out += std::to_string(*url.port);
    }
  } else if (!url.opaque_path && url.path.starts_with("//")) {
    // Without this the first empty segment would read back as an authority.
    out += "/.";
  }
  // When read back, the "/." written above before "//p" is a single-dot segment followed by '/',
  // which appends nothing, so the path returns as "//p".
  out += url.path;
  if (url.query) {
    out += '?';
    out += *url.query;
  }
  if (url.fragment) {
    out += '#';
    out += *url.fragment;
  }
  return out;
}

std::vector<std::string_view> segments(const Url& url) {
  std::vector<std::string_view> out;
  if (url.opaque_path || url.path.empty()) return out;
  std::string_view rest(url.path);
  rest.remove_prefix(1);  // a list path starts with "/"
  while (true) {
    const std::size_t slash = rest.find('/');
    // The final piece is pushed even when it is empty, so "/" gives one empty segment; the views
    // point into url.path and stay valid only while that string lives unchanged.
    out.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two following characters that are both hex digits, or it is copied, as in
    // "%zz%4". A decoded byte is never decoded again, so "%2541" gives "%41", and "%%41" gives
    // "%A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::string> percent_decode_utf8(std::string_view text) {
  std::string bytes = percent_decode(text);
  // Validation runs on the decoded bytes, so "%C3" on its own gives nothing.
  if (!utf8::valid(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace tarvex::url
