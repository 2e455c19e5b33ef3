// Proves the keyring test service: libsecret stores an item in the default
// collection, reads it back byte for byte, and removes it.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "testing/services.h"

namespace tarvex::test {
namespace {

// Lets an owned GError be freed with g_error_free when its Error handle leaves scope, including
// when a failed ASSERT returns early.
struct FreeError {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct UnrefValue {
  void operator()(SecretValue* v) const noexcept { secret_value_unref(v); }
};
using Error = std::unique_ptr<GError, FreeError>;
using Value = std::unique_ptr<SecretValue, UnrefValue>;

// Test items are found by the single string attribute "case" alone; the entry with a null name
// ends the attribute list.
const SecretSchema kSchema = {
    .name = "org.tarvex.TestService",
    .flags = SECRET_SCHEMA_NONE,
    .attributes = {{"case", SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    .reserved = 0,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr,
};

// Gives assertions streaming an Error that may be null some text to print.
std::string message(const GError* error) { return error ? error->message : "no error"; }

TEST(KeyringService, StoresReadsBackAndRemovesRawBytes) {
  TARVEX_REQUIRE_KEYRING();
  // Parallel runs share the keyring: the attribute is this process's own.
  const std::string id = "proof-" + std::to_string(getpid());
  // A NUL and bytes that are not UTF-8: the value must come back untouched.
  const std::string_view bytes("key\0\xff\xfe value", 12);

  {
    Value value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                 "application/octet-stream"));
    // The call fills raw only on failure; wrapping it in Error right after frees it whatever the
    // outcome.
    GError* raw = nullptr;
    const gboolean stored =
        secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "Tarvex test item",
                                          value.get(), nullptr, &raw, "case", id.c_str(), nullptr);
    Error error(raw);
    ASSERT_TRUE(stored) << message(error.get());
  }
  {
    GError* raw = nullptr;
    Value value(
        secret_password_lookup_binary_sync(&kSchema, nullptr, &raw, "case", id.c_str(), nullptr));
    Error error(raw);
    // A lookup reports failure through the error and absence through a null value, so both are
    // checked.
    ASSERT_EQ(error, nullptr) << message(error.get());
    ASSERT_NE(value, nullptr);
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    // The comparison uses the returned length rather than a terminator, because the stored bytes
    // hold a NUL at index 3 of their 12.
    EXPECT_EQ(std::string_view(data, length), bytes);
  }
  {
    GError* raw = nullptr;
    const gboolean removed =
        secret_password_clear_sync(&kSchema, nullptr, &raw, "case", id.c_str(), nullptr);
    Error error(raw);
    ASSERT_TRUE(removed) << message(error.get());
  }
  {
    GError* raw = nullptr;
    Value value(
        secret_password_lookup_binary_sync(&kSchema, nullptr, &raw, "case", id.c_str(), nullptr));
    // After removal, a lookup ends with no error and a null value, which is how not-found is
    // reported.
    Error error(raw);
    EXPECT_EQ(error, nullptr) << message(error.get());
    EXPECT_EQ(value, nullptr);
  }
}

}  // namespace
}  // namespace tarvex::test
