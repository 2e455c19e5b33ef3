// libpq's functions as the program calls them, each forwarding to libpq
// loaded on first use, so that a command that never reaches PostgreSQL does
// not load libpq and the twenty or so libraries it needs (TLS, Kerberos,
// LDAP) at start. Thread-safe: the library and each function are looked up
// once. A function the code starts to use must be added here (the link fails
// until it is).
#include <libpq-fe.h>

#include "util/lazy_library.h"

namespace {

// The versioned name is passed both to the open and to every lookup, so a libpq of another major
// version, installed under another file name, is not opened.
constexpr const char* kLibrary = "libpq.so.5";

// Never closed: libpq stays loaded for the rest of the process.
void* library() {
  // As a function-local static, the language runs this initialiser once, on the first call from
  // any wrapper. A thread that calls while another is still opening waits for it, and every later
  // call returns the stored handle.
  static void* const handle = tarvex::lazy_library::open(kLibrary);
  return handle;
}

// Function is the pointer type of the libpq function being forwarded. Calling library() inside the
// lookup is what makes the first wrapper used, whichever it is, open libpq.
template <class Function>
Function resolve(const char* name) {
  // The name arrives from the macro's #name, as a string spelled like the symbol, for example
  // "PQexec".
  return tarvex::lazy_library::resolve<Function>(library(), kLibrary, name);
}

}  // namespace

// The macro defines each forwarder with C linkage under libpq's own name, so the program's calls,
// declared by libpq-fe.h, bind to it. decltype(&name) takes the pointer type from that header's
// declaration, so a parameter list here that disagrees with it does not compile. The arguments
// list must repeat the parameter names in order. Because it is written as a parenthesised list, it
// also serves functions that return void, since returning a void expression is allowed.
#define TARVEX_LIBPQ(result, name, parameters, arguments)        \
  extern "C" result name parameters {                            \
    static const auto forward = resolve<decltype(&name)>(#name); \
    return forward arguments;                                    \
  }

// Each line below gives its function its own static pointer, so the function is looked up on its
// first call only, and a function that is never called is never looked up. A function without
// parameters, such as PQconndefaults, gets (void) and an empty list ().
TARVEX_LIBPQ(int, PQcancel, (PGcancel * c, char* buffer, int size), (c, buffer, size))
TARVEX_LIBPQ(void, PQclear, (PGresult * r), (r))
TARVEX_LIBPQ(PQconninfoOption*, PQconndefaults, (void), ())
TARVEX_LIBPQ(PostgresPollingStatusType, PQconnectPoll, (PGconn * c), (c))
TARVEX_LIBPQ(PGconn*, PQconnectStartParams,
             (const char* const* keywords, const char* const* values, int expand),
             (keywords, values, expand))
TARVEX_LIBPQ(PGconn*, PQconnectdb, (const char* info), (info))
TARVEX_LIBPQ(PGconn*, PQconnectdbParams,
             (const char* const* keywords, const char* const* values, int expand),
             (keywords, values, expand))
TARVEX_LIBPQ(void, PQconninfoFree, (PQconninfoOption * options), (options))
TARVEX_LIBPQ(PQconninfoOption*, PQconninfoParse, (const char* info, char** error), (info, error))
TARVEX_LIBPQ(int, PQconsumeInput, (PGconn * c), (c))
TARVEX_LIBPQ(char*, PQdb, (const PGconn* c), (c))
TARVEX_LIBPQ(char*, PQerrorMessage, (const PGconn* c), (c))
TARVEX_LIBPQ(PGresult*, PQexec, (PGconn * c, const char* query), (c, query))
TARVEX_LIBPQ(PGresult*, PQexecParams,
             (PGconn * c, const char* command, int count, const Oid* types,
              const char* const* values, const int* lengths, const int* formats, int format),
             (c, command, count, types, values, lengths, formats, format))
TARVEX_LIBPQ(void, PQfinish, (PGconn * c), (c))
TARVEX_LIBPQ(int, PQflush, (PGconn * c), (c))
TARVEX_LIBPQ(char*, PQfname, (const PGresult* r, int field), (r, field))
TARVEX_LIBPQ(void, PQfreeCancel, (PGcancel * c), (c))
TARVEX_LIBPQ(void, PQfreemem, (void* p), (p))
TARVEX_LIBPQ(Oid, PQftype, (const PGresult* r, int field), (r, field))
TARVEX_LIBPQ(PGcancel*, PQgetCancel, (PGconn * c), (c))
TARVEX_LIBPQ(PGresult*, PQgetResult, (PGconn * c), (c))
TARVEX_LIBPQ(int, PQgetisnull, (const PGresult* r, int row, int field), (r, row, field))
TARVEX_LIBPQ(int, PQgetlength, (const PGresult* r, int row, int field), (r, row, field))
TARVEX_LIBPQ(char*, PQgetvalue, (const PGresult* r, int row, int field), (r, row, field))
TARVEX_LIBPQ(char*, PQhost, (const PGconn* c), (c))
TARVEX_LIBPQ(int, PQisBusy, (PGconn * c), (c))
TARVEX_LIBPQ(int, PQnfields, (const PGresult* r), (r))
TARVEX_LIBPQ(int, PQnparams, (const PGresult* r), (r))
TARVEX_LIBPQ(int, PQntuples, (const PGresult* r), (r))
TARVEX_LIBPQ(const char*, PQparameterStatus, (const PGconn* c, const char* name), (c, name))
TARVEX_LIBPQ(Oid, PQparamtype, (const PGresult* r, int parameter), (r, parameter))
TARVEX_LIBPQ(char*, PQport, (const PGconn* c), (c))
TARVEX_LIBPQ(PGresult*, PQprepare,
             (PGconn * c, const char* name, const char* query, int count, const Oid* types),
             (c, name, query, count, types))
TARVEX_LIBPQ(char*, PQresultErrorField, (const PGresult* r, int field), (r, field))
TARVEX_LIBPQ(char*, PQresultErrorMessage, (const PGresult* r), (r))
TARVEX_LIBPQ(ExecStatusType, PQresultStatus, (const PGresult* r), (r))
TARVEX_LIBPQ(int, PQsendDescribePrepared, (PGconn * c, const char* name), (c, name))
TARVEX_LIBPQ(int, PQsendPrepare,
             (PGconn * c, const char* name, const char* query, int count, const Oid* types),
             (c, name, query, count, types))
TARVEX_LIBPQ(int, PQsendQuery, (PGconn * c, const char* query), (c, query))
TARVEX_LIBPQ(int, PQsendQueryParams,
             (PGconn * c, const char* command, int count, const Oid* types,
              const char* const* values, const int* lengths, const int* formats, int format),
             (c, command, count, types, values, lengths, formats, format))
TARVEX_LIBPQ(int, PQsendQueryPrepared,
             (PGconn * c, const char* name, int count, const char* const* values,
              const int* lengths, const int* formats, int format),
             (c, name, count, values, lengths, formats, format))
TARVEX_LIBPQ(int, PQserverVersion, (const PGconn* c), (c))
TARVEX_LIBPQ(PGVerbosity, PQsetErrorVerbosity, (PGconn * c, PGVerbosity verbosity), (c, verbosity))
TARVEX_LIBPQ(PQnoticeReceiver, PQsetNoticeReceiver,
             (PGconn * c, PQnoticeReceiver receiver, void* argument), (c, receiver, argument))
TARVEX_LIBPQ(PQnoticeProcessor, PQsetNoticeProcessor,
             (PGconn * c, PQnoticeProcessor processor, void* argument), (c, processor, argument))
TARVEX_LIBPQ(int, PQsetSingleRowMode, (PGconn * c), (c))
TARVEX_LIBPQ(int, PQsetnonblocking, (PGconn * c, int on), (c, on))
TARVEX_LIBPQ(int, PQsocket, (const PGconn* c), (c))
TARVEX_LIBPQ(int, PQsslInUse, (PGconn * c), (c))
TARVEX_LIBPQ(ConnStatusType, PQstatus, (const PGconn* c), (c))
TARVEX_LIBPQ(PGTransactionStatusType, PQtransactionStatus, (const PGconn* c), (c))
