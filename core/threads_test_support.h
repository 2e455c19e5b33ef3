// Include once in each threaded test program whose threads reach the keyring.
// GLib and GIO (under libsecret) lock with raw futexes, which ThreadSanitizer
// cannot see, so their own memory traffic between their threads (and that of
// libgcrypt, which encrypts the keyring session) shows up as races inside
// those libraries. Only reports raised from within them are
// silenced; a race in our code is still reported.
#pragma once

extern "C" const char* __tsan_default_suppressions();  // NOLINT: the sanitizer's hook

// NOLINTNEXTLINE(misc-definitions-in-headers): one definition per program, as said above
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libsecret-1.so.0\n"
         "called_from_lib:libgcrypt.so.20\n";
}
