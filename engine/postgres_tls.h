// The trust settings for verifying PostgreSQL servers, kept apart from the
// connection code so that callers configuring them see nothing of libpq.
#pragma once

#include <string>

namespace tarvex::postgres {

// Where the trusted CA certificates for server verification come from when
// the connection text names none of its own.
struct TlsSettings {
  std::string root_certificates = "/etc/ssl/certs/ca-certificates.crt";
};

}  // namespace tarvex::postgres
