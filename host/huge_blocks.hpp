// Large memory blocks backed by huge pages, for the host library and the engine alike
// (header only; no part of the host interface).
//
// A fresh 4 KiB page costs a page fault of several microseconds on a virtual machine; a
// 2 MiB page is mapped and cleared in one. Blocks of 2 MiB and more are therefore
// aligned to 2 MiB and advised for huge pages. A last huge page that the block fills
// less than three quarters keeps small pages, so that the advice never has the kernel
// clear more than a quarter of a huge page of memory the block does not use. Every block
// is released with std::free.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace hugeblocks {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A block of at least one byte, not cleared; nullptr when memory runs out.
inline void* Allocate(std::size_t bytes) {
  if (bytes < kHugePage) return std::malloc(bytes ? bytes : 1);
  const std::size_t tail = bytes % kHugePage;
  const std::size_t advised = bytes - tail + (tail >= kHugePage / 4 * 3 ? kHugePage : 0);
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, std::max(bytes, advised)) != 0) return nullptr;
  ::madvise(block, advised, MADV_HUGEPAGE);
  return block;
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
  void deallocate(T* block, std::size_t) noexcept { std::free(block); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept { return true; }
};

template <class T>
using Vector = std::vector<T, Allocator<T>>;

}  // namespace hugeblocks
