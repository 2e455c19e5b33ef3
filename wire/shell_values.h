// What the shell adds to the wire values, without a schema of its own:
//   - `Requests`, the request list as a record (encoded as the bare list);
//   - `Shared<T>`: decoded values held behind one immutable shared owner, and
//     `share_part`, a handle to a part of one that keeps the whole alive, so
//     that handing a screen or a result table to a view copies nothing;
//   - `open_run`, the query screen's run state;
//   - hashing (wire/hash.h) and `std::hash` for every wire type.
// Records are aggregates: designated initializers build them field by field,
// optional fields left out are absent. Values are immutable once shared; a
// `Shared<T>` may be handed between threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/hash.h"
#include "wire/schema.h"
#include "wire/types.h"
#include "wire/view_model.h"

namespace tarvex::wire {

struct Requests {
  std::vector<Request> value;  // in the order the shell performs them
  bool operator==(const Requests&) const = default;
};
template <>
struct Schema<Requests> {
  // Only a name for the list: no container level, no bytes of its own.
  static constexpr Shape kShape = Shape::Case;
  static constexpr std::string_view kName = "Requests";
  static constexpr std::size_t kFields = 1;
};

template <class T>
using Shared = std::shared_ptr<const T>;

template <class T>
Shared<T> share(T value) {
  return std::make_shared<const T>(std::move(value));
}

// A handle to `part`, which lives inside `*whole`, sharing its ownership.
template <class Part, class Whole>
Shared<Part> share_part(const Shared<Whole>& whole, const Part& part) {
  return Shared<Part>(whole, &part);
}

// The run state of the query screen; null on the index screen.
inline const QueryRun* open_run(const ViewModel& view_model) {
  if (const auto* query = view_model.screen.get_if<Screen::Query>()) return &query->screen.run;
  return nullptr;
}

}  // namespace tarvex::wire

// Described holds only for this program's own types, which std::hash may be
// specialised for.
template <tarvex::wire::Described T>
struct std::hash<T> {  // NOLINT(cert-dcl58-cpp)
  std::size_t operator()(const T& value) const { return tarvex::wire::hash_value(value); }
};
