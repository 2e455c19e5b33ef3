// URL parsing by the WHATWG URL standard's rules for non-special schemes
// (postgres://, tarvex://, ...), serialization, and percent-decoding.
// Absent and empty parts are told apart; hosts are kept as written.
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::url {

enum class Failure : std::uint8_t {
  NotUtf8,              // the input is not well-formed UTF-8
  OuterControlOrSpace,  // parse_strict: leading or trailing C0 control or space
  TabOrNewline,         // parse_strict: a tab, line feed or carriage return inside
  NoScheme,             // no "scheme:" at the start
  SpecialScheme,        // http, https, ws, wss, ftp or file: their rules are not ours
  MissingHost,          // credentials or a port with an empty host
  InvalidHost,          // a forbidden host character, or an unclosed "["
  InvalidIpv6,          // a "[...]" host that is not an IPv6 address
  InvalidPort,          // a port that is not digits, or above 65535
};

struct Url {
  std::string scheme;    // lower-cased
  std::string username;  // percent-encoded, empty when none
  std::string password;  // percent-encoded, empty when none
  // Absent (no "//" authority) or present and possibly empty ("x://" or
  // "x:///p"). An opaque host keeps its letter case, with C0 controls and
  // non-ASCII percent-encoded; an IPv6 host is its bracketed, compressed,
  // lower-case form ("[::1]").
  std::optional<std::string> host;
  bool host_is_ipv6 = false;
  std::optional<std::uint16_t> port;  // absent when not written (or written empty)
  // The serialized path: an opaque path ("x:abc" gives "abc") or a list path,
  // "/" before each segment, dot segments resolved ("x://h/a/../b" gives "/b";
  // "x://h" gives "").
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"; "" for a bare "?"
  std::optional<std::string> fragment;  // without "#"; "" for a bare "#"

  // What `parse` removed from the input as the standard does; callers that
  // must refuse such text check these (parse_strict refuses them).
  bool stripped_outer = false;          // leading/trailing C0 control or space
  bool removed_tab_or_newline = false;  // tab, line feed, carriage return inside

  friend bool operator==(const Url&, const Url&) = default;
};

// Parses an absolute URL. Leading and trailing C0 controls and spaces are
// stripped and tabs and newlines removed, as the standard does, and recorded
// in the result's flags.
std::expected<Url, Failure> parse(std::string_view text);
// Like parse, but refuses text that the standard would have to strip or clean.
std::expected<Url, Failure> parse_strict(std::string_view text);

// The URL's text (the standard's serializer, fragment included).
std::string serialize(const Url& url);

// The segments of a list path ("/a/b%2F" gives "a", "b%2F"; "/" gives one
// empty segment; "" none). Empty for an opaque path.
std::vector<std::string_view> segments(const Url& url);

// Percent-decoding to bytes: "%" and two hex digits give that byte; any other
// "%" stays as it is.
std::string percent_decode(std::string_view text);
// Percent-decoding that gives nothing unless the bytes are well-formed UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

// True for the schemes whose own rules this parser does not follow.
bool is_special_scheme(std::string_view scheme);

}  // namespace tarvex::url
