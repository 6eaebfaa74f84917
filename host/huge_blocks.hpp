// Large memory blocks backed by huge pages, for the host library and the engine alike
// (header only; no part of the host interface).
//
// A fresh 4 KiB page costs a page fault of several microseconds on a virtual machine; a
// 2 MiB page is mapped and cleared in one. Blocks of 2 MiB and more are therefore
// aligned to 2 MiB and advised for huge pages. A last huge page that the block fills
// less than three quarters keeps small pages, so that the advice never has the kernel
// clear more than a quarter of a huge page of memory the block does not use.
//
// Blocks are released with Free, which keeps a few freed large blocks (up to 128 MiB in
// all) for the next requests they fit, so that a stage after another, or the next join
// in the same process, reuses pages already mapped instead of having fresh ones cleared;
// the first request of a size that could be kept and that none fits releases them all.
// Large blocks released (kept ones included) have their pages given back at once, even
// where the heap keeps the block. A block may also be released with std::free.
#pragma once

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace hugeblocks {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Frees a block of size bytes aligned to a huge page, its pages given back first: a heap
// that keeps large blocks (a program may raise its threshold for mapping them) would
// keep them resident.
inline void GiveBack(void* block, std::size_t size) {
  ::madvise(block, size - size % kHugePage, MADV_DONTNEED);
  std::free(block);
}

// Freed large blocks kept for reuse; shared by the threads of the process, never
// destroyed (blocks may be released while the process ends).
class FreedBlocks {
 public:
  static FreedBlocks& Instance() {
    static FreedBlocks* const blocks = new FreedBlocks;
    return *blocks;
  }
  // Keeps the block when there is room; false when the caller must free it.
  bool Keep(void* block, std::size_t size) {
    if (size > kLargestKept) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kSlots || total_ + size > kLimit) return false;
    kept_[count_++] = {block, size};
    total_ += size;
    return true;
  }
  // The smallest kept block of at least bytes and at most twice that. When none fits,
  // the process is growing rather than repeating itself: every kept block is released
  // (so that kept blocks never add to its peak) and nullptr returned.
  void* Take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t best = count_;
    for (std::size_t i = 0; i < count_; ++i)
      if (kept_[i].size >= bytes && kept_[i].size / 2 <= bytes &&
          (best == count_ || kept_[i].size < kept_[best].size))
        best = i;
    if (best == count_) {
      if (bytes > kLargestKept) return nullptr;  // blocks of that size are never kept
      ReleaseLocked();
      return nullptr;
    }
    void* block = kept_[best].block;
    total_ -= kept_[best].size;
    kept_[best] = kept_[--count_];
    return block;
  }
  // Releases every kept block: for a caller about to grow through the ordinary heap,
  // which never takes them.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseLocked();
  }

 private:
  static constexpr std::size_t kSlots = 32;
  static constexpr std::size_t kLimit = std::size_t{128} << 20;
  static constexpr std::size_t kLargestKept = std::size_t{32} << 20;
  struct Kept {
    void* block;
    std::size_t size;
  };
  void ReleaseLocked() {
    for (std::size_t i = 0; i < count_; ++i) GiveBack(kept_[i].block, kept_[i].size);
    count_ = 0;
    total_ = 0;
  }

  std::mutex mutex_;
  Kept kept_[kSlots] = {};
  std::size_t count_ = 0;
  std::size_t total_ = 0;
};

// A block of at least one byte, not cleared; nullptr when memory runs out.
inline void* Allocate(std::size_t bytes) {
  if (bytes < kHugePage) return std::malloc(bytes ? bytes : 1);
  const std::size_t tail = bytes % kHugePage;
  const std::size_t advised = bytes - tail + (tail >= kHugePage / 4 * 3 ? kHugePage : 0);
  const std::size_t size = std::max(bytes, advised);
  void* block = FreedBlocks::Instance().Take(size);
  if (!block && posix_memalign(&block, kHugePage, size) != 0) return nullptr;
  ::madvise(block, advised, MADV_HUGEPAGE);
  return block;
}

// Releases a block of Allocate (or of malloc); nil is ignored.
inline void Free(void* block) {
  if (!block) return;
  const std::size_t size = malloc_usable_size(block);
  if (size >= kHugePage && reinterpret_cast<std::uintptr_t>(block) % kHugePage == 0) {
    // Too large to keep: it goes back now, so that it never adds to a later stage's peak.
    if (!FreedBlocks::Instance().Keep(block, size)) GiveBack(block, size);
    return;
  }
  std::free(block);
}

// For standard containers whose contents grow large.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = Allocate(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) noexcept { Free(block); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using Vector = std::vector<T, Allocator<T>>;

}  // namespace hugeblocks
