// Test-only helpers for calling the exports of libtarvex_core.so: frames of
// argument bytes, buffers freed when they go out of scope, a buffer's
// payload checked against its frame, requests performed as the shell
// performs them, and a core object released at the end of the test.
// Included by tests only; a CoreObject is used on one thread, the free
// helpers on any.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tarvex_core.h"
#include "wire/codec.h"
#include "wire/types.h"
#include "wire/view_model.h"

namespace tarvex::test {

using Bytes = std::vector<std::uint8_t>;

// The frame of `payload`: its count, little-endian, then the bytes.
inline Bytes frame(std::span<const std::uint8_t> payload) {
  const auto count = static_cast<std::uint32_t>(payload.size());
  Bytes out = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
               static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

template <class T>
Bytes frame_of(const T& value) {
  return frame(wire::encode(value));
}

inline Bytes frame_of_text(std::string_view text) {
  return frame(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A buffer the core handed out, freed through bridge_free_buf once.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(CoreBuffer buffer) : buffer_(buffer) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer& operator=(Buffer&& other) noexcept {
    std::swap(buffer_, other.buffer_);
    return *this;
  }
  ~Buffer() { bridge_free_buf(buffer_); }

  // The slot for an export's `out` argument.
  CoreBuffer* out() { return &buffer_; }
  const CoreBuffer& get() const { return buffer_; }
  bool empty() const {
    return buffer_.data == nullptr && buffer_.len == 0 && buffer_.capacity == 0 &&
           buffer_.align == 1;
  }

  // The payload of the one frame the buffer holds: its count must be len - 4.
  Bytes payload() const {
    if (buffer_.data == nullptr || buffer_.len < 4) {
      ADD_FAILURE() << "the buffer holds no frame";
      return {};
    }
    std::uint32_t count = 0;
    std::memcpy(&count, buffer_.data, 4);
    EXPECT_EQ(std::size_t{count} + 4, buffer_.len);
    EXPECT_GE(buffer_.capacity, buffer_.len);
    EXPECT_EQ(buffer_.align, 1u);
    return Bytes(buffer_.data + 4, buffer_.data + buffer_.len);
  }
  std::string text() const {
    const Bytes bytes = payload();
    return std::string(bytes.begin(), bytes.end());
  }
  template <class T>
  T decoded() const {
    auto value = wire::decode<T>(payload(), wire::Mode::core());
    EXPECT_TRUE(value.has_value()) << value.error().message;
    return value ? std::move(*value) : T{};
  }

 private:
  CoreBuffer buffer_{nullptr, 0, 0, 1};
};

// What a status buffer says: "" for the empty status, else its text.
inline std::string status_text(const Buffer& status) {
  return status.empty() ? std::string() : status.text();
}

// Performs a request as the shell does, through the free functions of the
// interface (on the calling thread): the frame of its answer.
inline Bytes answer_to(const wire::Request& request) {
  Buffer answer;
  if (const auto* tables = request.effect.get_if<wire::Effect::Tables>()) {
    const Bytes id = frame_of_text(tables->operation.database_id);
    answer = Buffer(bridge_function_tarvex_app_ffi_fetch_tables(id.data(), id.size()));
  } else if (const auto* query = request.effect.get_if<wire::Effect::Query>()) {
    const Bytes operation = frame_of(query->operation);
    Buffer status(
        bridge_function_tarvex_app_ffi_run_query(operation.data(), operation.size(), answer.out()));
    EXPECT_EQ(status_text(status), "");
  } else if (const auto* cancel = request.effect.get_if<wire::Effect::Cancel>()) {
    answer = Buffer(bridge_function_tarvex_app_ffi_cancel_query(cancel->operation.run_id));
  } else {
    ADD_FAILURE() << "the shell performs no request of kind " << request.effect.index();
    return {};
  }
  return frame(answer.payload());
}

// A core object made by the export, released by the export.
class CoreObject {
 public:
  CoreObject() : handle_(bridge_init_class_tarvex_app_ffi_core_ffi_new()) {}
  CoreObject(const CoreObject&) = delete;
  CoreObject& operator=(const CoreObject&) = delete;
  ~CoreObject() { bridge_release_class_tarvex_app_ffi_core_ffi(handle_); }
  std::uint64_t handle() const { return handle_; }

  // Sends the event; the request list, after checking the call succeeded.
  wire::RequestList update(const wire::Event& event) {
    const Bytes bytes = frame_of(event);
    Buffer out;
    Buffer status(bridge_method_class_tarvex_app_ffi_core_ffi_update(handle_, bytes.data(),
                                                                     bytes.size(), out.out()));
    EXPECT_EQ(status_text(status), "");
    return status.empty() ? out.decoded<wire::RequestList>() : wire::RequestList{};
  }

  // Answers request `id`; the status text ("" for success) and the request
  // list that followed.
  template <class Answer>
  std::pair<std::string, wire::RequestList> resolve(std::uint32_t id, const Answer& answer) {
    return resolve_bytes(id, frame_of(answer));
  }
  std::pair<std::string, wire::RequestList> resolve_bytes(std::uint32_t id, const Bytes& bytes) {
    Buffer out;
    Buffer status(bridge_method_class_tarvex_app_ffi_core_ffi_resolve(handle_, id, bytes.data(),
                                                                      bytes.size(), out.out()));
    if (!status.empty()) return {status.text(), {}};
    return {"", out.decoded<wire::RequestList>()};
  }

  // Performs a request as the shell does and answers it; the status text and
  // the requests that followed.
  std::pair<std::string, wire::RequestList> perform(const wire::Request& request) {
    return resolve_bytes(request.id, answer_to(request));
  }

  wire::ViewModel view() {
    Buffer view_model(bridge_method_class_tarvex_app_ffi_core_ffi_view(handle_));
    return view_model.decoded<wire::ViewModel>();
  }

 private:
  std::uint64_t handle_;
};

// The first request of the effect kind (its case index) in the list.
inline wire::Request first_of(const wire::RequestList& requests, std::size_t kind) {
  for (const auto& request : requests) {
    if (request.effect.index() == kind) return request;
  }
  ADD_FAILURE() << "no request of kind " << kind;
  return {};
}

// The error text of the failed run whose answer frame this is.
inline std::string run_error(const Bytes& answer) {
  auto output = wire::decode<wire::QueryOutput>(std::span(answer).subspan(4), wire::Mode::core());
  EXPECT_TRUE(output.has_value());
  const auto* failed = output ? output->get_if<wire::QueryOutput::Failed>() : nullptr;
  return failed != nullptr ? failed->failure.error : "(the run did not fail)";
}

// Opens the saved database (performing and answering the run that opening a
// table starts) and starts a run of `sql`: its Query request.
inline wire::Request start_run(CoreObject& core, const std::string& database,
                               const std::string& sql) {
  constexpr std::size_t kQuery = 2;
  for (const wire::Request& request : core.update(wire::Event::OpenDatabase{database})) {
    if (request.effect.index() == kQuery) {
      EXPECT_EQ(core.perform(request).first, "");
    }
  }
  core.update(wire::Event::EditSql{sql});
  return first_of(core.update(wire::Event::RunQuery{}), kQuery);
}

}  // namespace tarvex::test
