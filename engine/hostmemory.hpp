// Memory of the host allocator held by the engine until it is handed to the host: a
// block, and an array of face copies. Everything still held is released on the way out.
#pragma once

#include <cstddef>
#include <utility>

#include "tsxapi.h"

namespace meldra {

// A block of the host allocator held until it is handed to the host.
class HostBlock {
 public:
  HostBlock() = default;
  ~HostBlock() {
    if (block_ != nullptr) tsxFree(block_);
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  // False (and nothing held) when the host has no memory.
  bool Allocate(std::size_t bytes) {
    block_ = tsxMalloc(bytes);
    return block_ != nullptr;
  }
  template <class T>
  T* As() const {
    return static_cast<T*>(block_);
  }
  // Ownership passes to the caller (the host, at hand-over).
  template <class T>
  T* Release() {
    return static_cast<T*>(std::exchange(block_, nullptr));
  }

 private:
  void* block_ = nullptr;
};

// A face pointer array and the face copies made into it so far. A copy that
// no object took is released with the array.
class FaceCopies {
 public:
  FaceCopies() = default;
  ~FaceCopies() {
    for (std::size_t i = 0; i < made_; ++i) tsxFaceFree(Slots()[i]);
  }
  FaceCopies(const FaceCopies&) = delete;
  FaceCopies& operator=(const FaceCopies&) = delete;

  // Slots are written as copies are made and read only up to there: not cleared.
  bool Allocate(std::size_t room) { return block_.Allocate(room * sizeof(tsxFACE*)); }
  tsxFACE** Slots() const { return block_.As<tsxFACE*>(); }
  // Copies face into the next slot; 0 or the host's error code.
  int Append(tsxFACE* face) {
    const int result = tsxFaceCopy(&Slots()[made_], face);
    if (result == 0) ++made_;
    return result;
  }
  tsxFACE** Release() {
    made_ = 0;
    return block_.Release<tsxFACE*>();
  }

 private:
  HostBlock block_;
  std::size_t made_ = 0;
};

}  // namespace meldra
