// Large memory blocks backed by huge pages, for the host library and the engine alike
// (header only; no part of the host interface).
//
// A fresh 4 KiB page costs a page fault of several microseconds on a virtual machine; a
// 2 MiB page is mapped and cleared in one. Blocks of 2 MiB and more are therefore
// aligned to 2 MiB and advised for huge pages over the whole huge pages they cover; the
// rest of the last one keeps small pages, so that the advice never has the kernel clear
// memory the block does not use. Every block is released with std::free.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace hugeblocks {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Asks for huge pages over the whole huge pages inside the block.
inline void AdviseHuge(void* block, std::size_t bytes) {
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A block of at least one byte, not cleared; nullptr when memory runs out.
inline void* Allocate(std::size_t bytes) {
  if (bytes < kHugePage) return std::malloc(bytes ? bytes : 1);
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, bytes) != 0) return nullptr;
  AdviseHuge(block, bytes);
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
