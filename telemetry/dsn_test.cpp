#include "telemetry/dsn.h"

#include <gtest/gtest.h>

#include <map>

#include "telemetry/delivery.h"

namespace tarvex::telemetry {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

struct DsnCase {
  std::string_view text;
  Schemes schemes = Schemes::HttpsOnly;
  bool valid = false;
  std::string_view url = {};  // the envelope endpoint when valid
};

TEST(TelemetryDsn, ParsesTheServiceFormAndRefusesEverythingElse) {
  const DsnCase cases[] = {
      // Valid forms.
      {"https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/4507", Schemes::HttpsOnly,
       true, "https://o1.ingest.example.io/api/4507/envelope/"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/prefix/42", Schemes::HttpsOnly,
       true, "https://ingest.example.io/prefix/api/42/envelope/"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/a/b-c/42", Schemes::HttpsOnly,
       true, "https://ingest.example.io/a/b-c/api/42/envelope/"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io:8443/42", Schemes::HttpsOnly,
       true, "https://ingest.example.io:8443/api/42/envelope/"},
      {"https://0123456789abcdef0123456789abcdef@[2001:db8::1]:9000/7", Schemes::HttpsOnly, true,
       "https://[2001:db8::1]:9000/api/7/envelope/"},
      {"http://0123456789abcdef0123456789abcdef@127.0.0.1:5000/42", Schemes::AlsoLoopbackHttp, true,
       "http://127.0.0.1:5000/api/42/envelope/"},
      // The key.
      {"https://ingest.example.io/42"},
      {"https://@ingest.example.io/42"},
      {"https://0123456789abcdef0123456789abcde@ingest.example.io/42"},    // 31 digits
      {"https://0123456789abcdef0123456789abcdef0@ingest.example.io/42"},  // 33 digits
      {"https://0123456789ABCDEF0123456789abcdef@ingest.example.io/42"},   // upper case
      {"https://0123456789abcdef0123456789abcdeg@ingest.example.io/42"},
      {"https://0123456789abcdef0123456789abcdef:0123456789abcdef0123456789abcdef@ingest."
       "example.io/42"},  // a secret key
      // The project.
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/project"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/42a"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/-42"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/42/"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io//42"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/a%20b/42"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/42?x=1"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/42#f"},
      // The port.
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io:/42"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io:0/42"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io:65536/42"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io:+80/42"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io:http/42"},
      // The host and the scheme.
      {"https://0123456789abcdef0123456789abcdef@/42"},
      {"https://0123456789abcdef0123456789abcdef@in gest.example.io/42"},
      {"https://0123456789abcdef0123456789abcdef@ingest..example.io/42"},
      {"https://0123456789abcdef0123456789abcdef@a@ingest.example.io/42"},
      {"http://0123456789abcdef0123456789abcdef@ingest.example.io/42"},
      {"http://0123456789abcdef0123456789abcdef@127.0.0.1:5000/42"},  // shipped builds: https only
      {"http://0123456789abcdef0123456789abcdef@ingest.example.io/42", Schemes::AlsoLoopbackHttp},
      {"ftp://0123456789abcdef0123456789abcdef@ingest.example.io/42"},
      {"HTTPS://0123456789abcdef0123456789abcdef@ingest.example.io/42"},
      {" https://0123456789abcdef0123456789abcdef@ingest.example.io/42"},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.io/42 "},
      {"0123456789abcdef0123456789abcdef@ingest.example.io/42"},
      // Empty.
      {""},
      {"https://"},
  };
  for (const DsnCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Dsn> dsn = parse_dsn(c.text, c.schemes);
    ASSERT_EQ(dsn.has_value(), c.valid);
    if (dsn) {
      EXPECT_EQ(dsn->public_key, kKey);
      EXPECT_EQ(envelope_url(*dsn), c.url);
    }
  }
}

TEST(TelemetryDsn, KeepsItsParts) {
  const auto dsn = parse_dsn(
      "https://0123456789abcdef0123456789abcdef@ingest.example.io:8443/a/b/42", Schemes::HttpsOnly);
  ASSERT_TRUE(dsn);
  EXPECT_EQ(*dsn, (Dsn{"https", std::string(kKey), "ingest.example.io", 8443, "/a/b", "42"}));
}

TEST(TelemetryDsn, AuthenticatesWithThePublicKeyOnly) {
  const auto dsn = parse_dsn("https://0123456789abcdef0123456789abcdef@ingest.example.io/42",
                             Schemes::HttpsOnly);
  ASSERT_TRUE(dsn);
  EXPECT_EQ(auth_header_value(*dsn, "tarvex-telemetry/0.1.0"),
            "Sentry sentry_version=7, sentry_client=tarvex-telemetry/0.1.0, "
            "sentry_key=0123456789abcdef0123456789abcdef");
}

TEST(TelemetryProxy, TakesTheFirstVariableSetForTheScheme) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string_view scheme;
    std::string_view proxy;
  };
  const Case cases[] = {
      {{}, "https", ""},
      {{{"HTTPS_PROXY", "http://a:1"},
        {"https_proxy", "http://b:1"},
        {"HTTP_PROXY", "http://c:1"},
        {"http_proxy", "http://d:1"}},
       "https",
       "http://a:1"},
      {{{"https_proxy", "http://b:1"}, {"HTTP_PROXY", "http://c:1"}}, "https", "http://b:1"},
      {{{"HTTP_PROXY", "http://c:1"}, {"http_proxy", "http://d:1"}}, "https", "http://c:1"},
      {{{"http_proxy", "http://d:1"}}, "https", "http://d:1"},
      {{{"HTTPS_PROXY", ""}, {"http_proxy", "http://d:1"}}, "https", "http://d:1"},
      {{{"HTTPS_PROXY", "http://a:1"}, {"http_proxy", "http://d:1"}}, "http", "http://d:1"},
      {{{"HTTPS_PROXY", "http://a:1"}}, "http", ""},
      {{{"ALL_PROXY", "http://e:1"}, {"all_proxy", "http://e:1"}}, "https", ""},
  };
  for (const Case& c : cases) {
    const std::string proxy = choose_proxy(c.scheme, [&](const char* name) -> const char* {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(proxy, c.proxy) << c.scheme << " " << c.variables.size();
  }
}

}  // namespace
}  // namespace tarvex::telemetry
