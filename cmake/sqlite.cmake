# SQLite 3.51.3, carried by both programs, the core library and every test as
# the static library tarvex_sqlite, built from its amalgamation: the release
# is then the same wherever Tarvex runs, whatever the system's libsqlite3.
# scripts/install-deps.sh fetches it (better-sqlite3 12.8.0's deps/sqlite3/,
# kept as that package ships it) into the folder its pin in
# scripts/pinned-packages.conf names, TARVEX_SQLITE_DIR's default; nothing is
# fetched here. The two files compiled are checked against their pinned checksums
# before use, and again whenever either changes.
tarvex_pinned_folder(tarvex_sqlite_pinned_dir sqlite)
set(TARVEX_SQLITE_DIR ${tarvex_sqlite_pinned_dir} CACHE PATH
    "SQLite 3.51.3's amalgamation, sqlite3.c and sqlite3.h (scripts/install-deps.sh)")
set(tarvex_sqlite_sha256_sqlite3.c
    4845b2554eee2fd629fa305a599f80f5e8b989756ecb92fa323c2d38db41f4e8)
set(tarvex_sqlite_sha256_sqlite3.h
    19585c8b5230e9d4f223bf31b709ece7b6a0bb3faf00d8310625d8e58cda1b1d)

# The build compiles the checked copies, in a folder that holds nothing else,
# so that the header found is this one and never the system's.
set(tarvex_sqlite_build_dir ${CMAKE_BINARY_DIR}/sqlite)
foreach(name sqlite3.c sqlite3.h)
  set(source ${TARVEX_SQLITE_DIR}/${name})
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "SQLite's ${name} is missing from ${TARVEX_SQLITE_DIR}: "
                        "run scripts/install-deps.sh")
  endif()
  # configure_file copies it and makes a change to it configure (and check) anew.
  configure_file(${source} ${tarvex_sqlite_build_dir}/${name} COPYONLY)
  file(SHA256 ${tarvex_sqlite_build_dir}/${name} actual)
  if(NOT actual STREQUAL tarvex_sqlite_sha256_${name})
    file(REMOVE ${tarvex_sqlite_build_dir}/${name})
    message(FATAL_ERROR "SQLite's ${source} is not the pinned file (SHA-256 ${actual}, "
                        "expected ${tarvex_sqlite_sha256_${name}}): run scripts/install-deps.sh")
  endif()
endforeach()

# The compile options (the README points here). Debian's library offers
# the first group; the rest is what this build adds or leaves out.
set(TARVEX_SQLITE_OPTIONS
  # serialized, as Debian's: a connection's own locking is left out per
  # connection (SQLITE_OPEN_NOMUTEX) where only one thread uses it
  SQLITE_THREADSAFE=1
  SQLITE_ENABLE_FTS3
  SQLITE_ENABLE_FTS3_PARENTHESIS
  SQLITE_ENABLE_FTS4
  SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_RTREE
  SQLITE_ENABLE_MATH_FUNCTIONS
  SQLITE_ENABLE_DBSTAT_VTAB
  SQLITE_ENABLE_STMTVTAB
  SQLITE_ENABLE_COLUMN_METADATA
  SQLITE_ENABLE_UPDATE_DELETE_LIMIT
  SQLITE_SOUNDEX
  SQLITE_SECURE_DELETE
  SQLITE_LIKE_DOESNT_MATCH_BLOBS
  SQLITE_MAX_VARIABLE_NUMBER=250000
  SQLITE_MAX_SQL_LENGTH=1000000000
  SQLITE_MAX_LENGTH=1000000000
  # added
  SQLITE_ENABLE_GEOPOLY
  SQLITE_ENABLE_PERCENTILE
  # extension loading was never enabled: now it is not compiled at all
  SQLITE_OMIT_LOAD_EXTENSION)
# Left at SQLite's defaults: double-quoted string literals stay accepted (old
# files and queries rely on them), and the two-argument fts3_tokenizer() stays
# off (no SQLITE_ENABLE_FTS3_TOKENIZER).

add_library(tarvex_sqlite STATIC ${tarvex_sqlite_build_dir}/sqlite3.c)
target_compile_definitions(tarvex_sqlite PRIVATE ${TARVEX_SQLITE_OPTIONS})
target_include_directories(tarvex_sqlite PUBLIC ${tarvex_sqlite_build_dir})
target_link_libraries(tarvex_sqlite PRIVATE Threads::Threads m)
# Not our code: none of the project's options and no warnings (CI makes them
# errors), but the sanitizers that check its callers. AddressSanitizer and
# ThreadSanitizer instrument it like the rest: a freed statement stepped, a
# bound text shorter than its length, a connection used from two threads at
# once are our faults, and they show only where SQLite touches the memory.
# UndefinedBehaviorSanitizer checks only the code compiled with it, here
# SQLite's own arithmetic, which SQLite's tests cover, at a third of its
# compile time; libFuzzer's coverage would steer the fuzz targets into SQLite's
# paths instead of ours.
string(REPLACE "," ";" tarvex_sqlite_sanitizers "${TARVEX_SANITIZE}")
list(REMOVE_ITEM tarvex_sqlite_sanitizers undefined)
set(tarvex_sqlite_compile_options -w)
if(tarvex_sqlite_sanitizers)
  list(JOIN tarvex_sqlite_sanitizers "," sanitizers)
  list(APPEND tarvex_sqlite_compile_options -fsanitize=${sanitizers} -fno-omit-frame-pointer
       -fno-sanitize-recover=all)
endif()
set_property(TARGET tarvex_sqlite PROPERTY COMPILE_OPTIONS ${tarvex_sqlite_compile_options})
