// RAII owners for libpq handles. A connection belongs to one thread at a time;
// a cancel object may be used from another thread (libpq's PQcancel is
// thread-safe).
#pragma once

#include <libpq-fe.h>

#include <memory>

namespace tarvex::pq {

struct Finish {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
struct Clear {
  void operator()(PGresult* r) const noexcept { PQclear(r); }
};
struct FreeCancel {
  void operator()(PGcancel* c) const noexcept { PQfreeCancel(c); }
};
struct FreeConnInfo {
  void operator()(PQconninfoOption* o) const noexcept { PQconninfoFree(o); }
};

using Connection = std::unique_ptr<PGconn, Finish>;
using Result = std::unique_ptr<PGresult, Clear>;
using Cancel = std::unique_ptr<PGcancel, FreeCancel>;
using ConnInfo = std::unique_ptr<PQconninfoOption, FreeConnInfo>;

}  // namespace tarvex::pq
