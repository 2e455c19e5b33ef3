// The one schema of every wire type. Records and case structs give their
// number of fields; the fields themselves are taken in declaration order
// through a structured binding, so the order is written only once, in the
// type's declaration, and a wrong count does not compile. Enumerations with
// payloads give their name (their cases are the alternatives of `Value`, in
// case-index order); payload-free enumerations give their name and number of
// cases. The reader, the writer, hashing and the test generators all walk
// this schema.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "wire/types.h"
#include "wire/view_model.h"

namespace tarvex::wire {

enum class Shape {
  Record,    // its fields in order; one container level
  Case,      // the payload fields of one enumeration case; no level of its own
  Enum,      // the case index, then the case's payload; one container level
  PlainEnum  // the case index alone; one container level
};

// Specialised below for every wire type.
template <class T>
struct Schema;

// References to the N fields of `v`, in declaration order.
template <std::size_t N, class T>
constexpr auto tie_fields(T& v) {
  if constexpr (N == 0) {
    return std::tuple<>();
  } else if constexpr (N == 1) {
    auto& [a] = v;
    return std::tie(a);
  } else if constexpr (N == 2) {
    auto& [a, b] = v;
    return std::tie(a, b);
  } else if constexpr (N == 3) {
    auto& [a, b, c] = v;
    return std::tie(a, b, c);
  } else if constexpr (N == 4) {
    auto& [a, b, c, d] = v;
    return std::tie(a, b, c, d);
  } else if constexpr (N == 5) {
    auto& [a, b, c, d, e] = v;
    return std::tie(a, b, c, d, e);
  } else if constexpr (N == 6) {
    auto& [a, b, c, d, e, f] = v;
    return std::tie(a, b, c, d, e, f);
  } else if constexpr (N == 7) {
    auto& [a, b, c, d, e, f, g] = v;
    return std::tie(a, b, c, d, e, f, g);
  } else if constexpr (N == 8) {
    auto& [a, b, c, d, e, f, g, h] = v;
    return std::tie(a, b, c, d, e, f, g, h);
  } else if constexpr (N == 9) {
    auto& [a, b, c, d, e, f, g, h, i] = v;
    return std::tie(a, b, c, d, e, f, g, h, i);
  } else if constexpr (N == 10) {
    auto& [a, b, c, d, e, f, g, h, i, j] = v;
    return std::tie(a, b, c, d, e, f, g, h, i, j);
  } else if constexpr (N == 11) {
    auto& [a, b, c, d, e, f, g, h, i, j, k] = v;
    return std::tie(a, b, c, d, e, f, g, h, i, j, k);
  } else if constexpr (N == 12) {
    auto& [a, b, c, d, e, f, g, h, i, j, k, l] = v;
    return std::tie(a, b, c, d, e, f, g, h, i, j, k, l);
  } else {
    static_assert(N <= 12, "add a case to tie_fields");
  }
}

#define TARVEX_WIRE_FIELDS_(Type, shape, count)      \
  template <>                                        \
  struct Schema<Type> {                              \
    static constexpr Shape kShape = Shape::shape;    \
    static constexpr std::string_view kName = #Type; \
    static constexpr std::size_t kFields = count;    \
  }
#define TARVEX_WIRE_RECORD(Type, count) TARVEX_WIRE_FIELDS_(Type, Record, count)
#define TARVEX_WIRE_CASE(Type, count) TARVEX_WIRE_FIELDS_(Type, Case, count)
#define TARVEX_WIRE_ENUM(Type)                       \
  template <>                                        \
  struct Schema<Type> {                              \
    static constexpr Shape kShape = Shape::Enum;     \
    static constexpr std::string_view kName = #Type; \
  }
#define TARVEX_WIRE_PLAIN_ENUM(Type, count)           \
  template <>                                         \
  struct Schema<Type> {                               \
    static constexpr Shape kShape = Shape::PlainEnum; \
    static constexpr std::string_view kName = #Type;  \
    static constexpr std::uint32_t kCount = count;    \
  }

// Shared records.
TARVEX_WIRE_PLAIN_ENUM(Dialect, 2);
TARVEX_WIRE_PLAIN_ENUM(SortDirection, 2);
TARVEX_WIRE_PLAIN_ENUM(CellKind, 3);
TARVEX_WIRE_PLAIN_ENUM(UpdaterStart, 2);
TARVEX_WIRE_RECORD(DatabaseTable, 2);
TARVEX_WIRE_RECORD(ColumnSort, 2);
TARVEX_WIRE_RECORD(ColumnWidth, 2);
TARVEX_WIRE_RECORD(Page, 2);
TARVEX_WIRE_RECORD(QueryShape, 3);
TARVEX_WIRE_RECORD(TableCell, 2);
TARVEX_WIRE_RECORD(QueryTable, 2);
TARVEX_WIRE_RECORD(SqlRange, 2);
TARVEX_WIRE_RECORD(QueryFailure, 4);

TARVEX_WIRE_ENUM(QueryEdit);
TARVEX_WIRE_CASE(QueryEdit::SortBy, 1);
TARVEX_WIRE_CASE(QueryEdit::Unsorted, 0);
TARVEX_WIRE_CASE(QueryEdit::NextPage, 0);
TARVEX_WIRE_CASE(QueryEdit::PreviousPage, 0);

// Answers.
TARVEX_WIRE_ENUM(TablesOutput);
TARVEX_WIRE_CASE(TablesOutput::Loaded, 1);
TARVEX_WIRE_CASE(TablesOutput::Failed, 1);
TARVEX_WIRE_ENUM(QueryOutput);
TARVEX_WIRE_CASE(QueryOutput::Ran, 1);
TARVEX_WIRE_CASE(QueryOutput::Failed, 1);
TARVEX_WIRE_ENUM(CancelOutput);
TARVEX_WIRE_CASE(CancelOutput::Cancelled, 0);
TARVEX_WIRE_CASE(CancelOutput::Failed, 1);
TARVEX_WIRE_ENUM(CliLink);
TARVEX_WIRE_CASE(CliLink::Linked, 0);
TARVEX_WIRE_CASE(CliLink::NotBundled, 0);
TARVEX_WIRE_CASE(CliLink::NotInApplications, 0);
TARVEX_WIRE_CASE(CliLink::Declined, 0);
TARVEX_WIRE_CASE(CliLink::Failed, 1);
TARVEX_WIRE_RECORD(QueryAnswer, 3);

// Operations, effects and requests.
TARVEX_WIRE_RECORD(RenderOperation, 0);
TARVEX_WIRE_RECORD(TablesOperation, 1);
TARVEX_WIRE_RECORD(QueryOperation, 5);
TARVEX_WIRE_RECORD(CancelOperation, 1);
TARVEX_WIRE_RECORD(StartUpdaterOperation, 0);
TARVEX_WIRE_RECORD(CheckForUpdatesOperation, 0);
TARVEX_WIRE_RECORD(LinkCliOperation, 0);
TARVEX_WIRE_ENUM(Effect);
TARVEX_WIRE_CASE(Effect::Render, 1);
TARVEX_WIRE_CASE(Effect::Tables, 1);
TARVEX_WIRE_CASE(Effect::Query, 1);
TARVEX_WIRE_CASE(Effect::Cancel, 1);
TARVEX_WIRE_CASE(Effect::StartUpdater, 1);
TARVEX_WIRE_CASE(Effect::CheckForUpdates, 1);
TARVEX_WIRE_CASE(Effect::LinkCli, 1);
TARVEX_WIRE_RECORD(Request, 2);

// Events.
TARVEX_WIRE_ENUM(Event);
TARVEX_WIRE_CASE(Event::Start, 0);
TARVEX_WIRE_CASE(Event::OpenUrl, 1);
TARVEX_WIRE_CASE(Event::OpenDatabase, 1);
TARVEX_WIRE_CASE(Event::OpenTable, 1);
TARVEX_WIRE_CASE(Event::TablesLoaded, 2);
TARVEX_WIRE_CASE(Event::EditSql, 1);
TARVEX_WIRE_CASE(Event::EditQuery, 1);
TARVEX_WIRE_CASE(Event::RunQuery, 0);
TARVEX_WIRE_CASE(Event::ReloadQuery, 0);
TARVEX_WIRE_CASE(Event::QueryRan, 1);
TARVEX_WIRE_CASE(Event::CancelQuery, 0);
TARVEX_WIRE_CASE(Event::CancelFinished, 1);
TARVEX_WIRE_CASE(Event::NewQuery, 0);
TARVEX_WIRE_CASE(Event::FocusEditor, 0);
TARVEX_WIRE_CASE(Event::FocusSearch, 0);
TARVEX_WIRE_CASE(Event::ToggleEditor, 0);
TARVEX_WIRE_CASE(Event::ResizeColumn, 1);
TARVEX_WIRE_CASE(Event::UpdaterStarted, 1);
TARVEX_WIRE_CASE(Event::CheckForUpdates, 0);
TARVEX_WIRE_CASE(Event::CliLinked, 1);

// The view model.
TARVEX_WIRE_PLAIN_ENUM(LeaveWarning, 2);
TARVEX_WIRE_PLAIN_ENUM(EntryKind, 5);
TARVEX_WIRE_RECORD(Entry, 4);
TARVEX_WIRE_ENUM(MenuEntry);
TARVEX_WIRE_CASE(MenuEntry::Item, 1);
TARVEX_WIRE_CASE(MenuEntry::Group, 2);
TARVEX_WIRE_RECORD(Submenu, 2);
TARVEX_WIRE_RECORD(Crumb, 3);
TARVEX_WIRE_RECORD(IndexScreen, 1);
TARVEX_WIRE_ENUM(QueryRun);
TARVEX_WIRE_CASE(QueryRun::Never, 0);
TARVEX_WIRE_CASE(QueryRun::Saved, 1);
TARVEX_WIRE_CASE(QueryRun::Running, 3);
TARVEX_WIRE_RECORD(QueryScreen, 12);
TARVEX_WIRE_ENUM(Screen);
TARVEX_WIRE_CASE(Screen::Index, 1);
TARVEX_WIRE_CASE(Screen::Query, 1);
TARVEX_WIRE_RECORD(ViewModel, 7);

#undef TARVEX_WIRE_FIELDS_
#undef TARVEX_WIRE_RECORD
#undef TARVEX_WIRE_CASE
#undef TARVEX_WIRE_ENUM
#undef TARVEX_WIRE_PLAIN_ENUM

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
}  // namespace detail

// Concepts over the schema.
template <class T>
concept Described = requires {
  Schema<T>::kShape;
};
template <class T>
constexpr bool has_shape(Shape shape) {
  if constexpr (Described<T>) {
    return Schema<T>::kShape == shape;
  } else {
    return false;
  }
}
template <class T>
concept WithFields = has_shape<T>(Shape::Record) || has_shape<T>(Shape::Case);
template <class T>
concept PayloadEnum = has_shape<T>(Shape::Enum);
template <class T>
concept PlainEnum = has_shape<T>(Shape::PlainEnum);

// Any value the encoding has a form for.
template <class T>
concept WireValue = Described<T> || detail::IsOptional<T>::value || detail::IsVector<T>::value ||
    std::is_same_v<T, bool> || std::is_same_v<T, std::uint32_t> ||
    std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, SharedTable> || std::is_same_v<T, SharedResult>;

// The fields of a record or case value, in wire order.
template <WithFields T>
constexpr auto fields(T& v) {
  return tie_fields<Schema<T>::kFields>(v);
}
template <WithFields T>
constexpr auto fields(const T& v) {
  return tie_fields<Schema<T>::kFields>(v);
}

}  // namespace tarvex::wire
