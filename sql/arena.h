// A bump allocator for syntax-tree nodes: nodes are never destroyed one by
// one, so a tree of any shape is freed in a few calls, without recursion.
// Only trivially destructible values live in it. An Arena belongs to one
// thread at a time. When it is destroyed its blocks are kept, up to a bound,
// in one pool of the process for the next arena made on any thread: large
// blocks would otherwise go back to the system and be faulted in afresh on
// every parse, and callers that parse each text on a fresh thread would never
// see a block again if the pool were kept per thread.
// Under AddressSanitizer a kept block is poisoned until it is handed out
// again, so a view kept into a destroyed tree is still reported.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TARVEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEX_ASAN 1
#endif
#endif
#if defined(TARVEX_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tarvex::sql {

namespace detail {

// Marks memory kept for reuse as out of bounds, and back, under
// AddressSanitizer; does nothing otherwise.
inline void poison(const void* data, std::size_t size) {
#if defined(TARVEX_ASAN)
  ASAN_POISON_MEMORY_REGION(data, size);
#else
  (void)data;
  (void)size;
#endif
}
inline void unpoison(const void* data, std::size_t size) {
#if defined(TARVEX_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(data, size);
#else
  (void)data;
  (void)size;
#endif
}

// Blocks of this size and more are aligned to it and advised as huge pages:
// a large tree is built in fresh memory, and faulting it in 4 KiB page by
// page costs more than building it.
inline constexpr std::size_t kHugeBlock = std::size_t{2} << 20;

struct FreeBlock {
  bool huge = false;
  void operator()(char* p) const noexcept {
    if (huge) {
      ::operator delete (p, std::align_val_t{kHugeBlock});
    } else {
      delete[] p;
    }
  }
};

struct Block {
  std::unique_ptr<char[], FreeBlock> data;
  std::size_t size = 0;

  static Block make(std::size_t size) {
    if (size < kHugeBlock) return Block{{new char[size], FreeBlock{false}}, size};
    size = (size + kHugeBlock - 1) & ~(kHugeBlock - 1);
    auto* p = static_cast<char*>(::operator new (size, std::align_val_t{kHugeBlock}));
    // Only advice: without huge pages the memory works the same.
    (void)madvise(p, size, MADV_HUGEPAGE);
    return Block{{p, FreeBlock{true}}, size};
  }
};

// Blocks of destroyed arenas, kept for reuse by any thread.
class BlockPool {
 public:
  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool() = default;

  // The process's pool. Never destroyed, so that an arena destroyed while
  // the process or a thread ends still finds it.
  static BlockPool& shared() {
    static BlockPool* const pool = new BlockPool();
    return *pool;
  }

  // The smallest kept block that holds at least `size` bytes, so that a
  // small tree kept alive does not pin a large block.
  std::optional<Block> take(std::size_t size) {
    const std::lock_guard lock(mutex_);
    auto at = blocks_.begin();
    while (at != blocks_.end() && at->size < size) ++at;
    if (at == blocks_.end()) return std::nullopt;
    Block b = std::move(*at);
    blocks_.erase(at);
    bytes_ -= b.size;
    unpoison(b.data.get(), b.size);
    return b;
  }

  // Keeps each of `given` unless that would hold too much; blocks stay
  // sorted by size.
  void give(std::span<Block> given) {
    const std::lock_guard lock(mutex_);
    for (Block& b : given) {
      if (bytes_ + b.size > kMaxBytes || blocks_.size() >= kMaxBlocks) return;
      poison(b.data.get(), b.size);
      bytes_ += b.size;
      auto at = blocks_.begin();
      while (at != blocks_.end() && at->size < b.size) ++at;
      blocks_.insert(at, std::move(b));
    }
  }

 private:
  // Enough for the tree of a statement of a few megabytes.
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
  static constexpr std::size_t kMaxBlocks = 64;
  std::mutex mutex_;
  std::vector<Block> blocks_;
  std::size_t bytes_ = 0;
};

}  // namespace detail

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { detail::BlockPool::shared().give(blocks_); }

  // Raw storage of `size` bytes aligned to `align` (at most alignof(max_align_t)).
  // Inline: a parse makes a node or two per token.
  [[gnu::always_inline]] void* allocate(std::size_t size, std::size_t align) {
    const std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (at + size > capacity_) [[unlikely]]
      return allocate_in_new_block(size, align);
    used_ = at + size;
    // A large tree is written in order into memory that is seldom cached:
    // the line a few nodes ahead is asked for now, so that writing it does
    // not wait. Only a hint, which may fall past the block (as an address,
    // not a pointer into it).
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base_) + at + kAhead), 1);
    return base_ + at;
  }

  // A new T built from `args`; lives as long as the arena.
  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  // A copy of `values` in the arena.
  template <class T>
  std::span<const T> copy(std::span<const T> values) {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    if (values.empty()) return {};
    T* out = static_cast<T*>(allocate(sizeof(T) * values.size(), alignof(T)));
    std::memcpy(static_cast<void*>(out), values.data(), sizeof(T) * values.size());
    return {out, values.size()};
  }

  // A copy of `text` in the arena.
  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    char* out = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
  }

  // The bytes of every block the arena holds.
  std::size_t reserved() const {
    std::size_t total = 0;
    for (const detail::Block& b : blocks_) total += b.size;
    return total;
  }

 private:
  // How far ahead of a new node allocate() asks for memory to be written.
  static constexpr std::size_t kAhead = 1024;
  // Blocks double up to this size, then stay at it: a large tree is built in
  // blocks that the pool hands out again, with little room left unused.
  static constexpr std::size_t kMaxGrowth = detail::kHugeBlock;
  static constexpr std::size_t kOwnBlock = kMaxGrowth / 4;

  static detail::Block block_of(std::size_t size) {
    std::optional<detail::Block> kept = detail::BlockPool::shared().take(size);
    return kept ? std::move(*kept) : detail::Block::make(size);
  }

  [[gnu::noinline]] void* allocate_in_new_block(std::size_t size, std::size_t align) {
    // A large value gets a block of its own, kept behind the current one,
    // whose room stays in use.
    if (size > kOwnBlock && !blocks_.empty()) return own_block(size);
    grow(size + align);
    const std::size_t at = (used_ + align - 1) & ~(align - 1);
    used_ = at + size;
    return base_ + at;
  }

  void grow(std::size_t at_least) {
    std::size_t size = capacity_ == 0 ? 8192 : std::min(capacity_ * 2, kMaxGrowth);
    if (size < at_least) size = at_least;
    blocks_.push_back(block_of(size));
    capacity_ = blocks_.back().size;
    base_ = blocks_.back().data.get();
    used_ = 0;
  }

  // Blocks start at the allocator's alignment, which covers max_align_t.
  void* own_block(std::size_t size) {
    blocks_.insert(blocks_.end() - 1, block_of(size));
    return blocks_[blocks_.size() - 2].data.get();
  }

  std::vector<detail::Block> blocks_;
  char* base_ = nullptr;  // the current block's bytes
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace tarvex::sql
