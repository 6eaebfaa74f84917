// Union-find over the members 0 .. n - 1. Unite keeps the lowest member of a union as
// its representative, so the answer does not depend on the order of the unions: the
// assembly's welds keep the earliest part's vertex and its groups are named after their
// first part. Attach lets a caller name the representative itself (the contact cut keeps
// the vertex it welded onto).
//
// Find halves the path it walks (amortised near-constant time); memory is one int32 per
// member. Members must be in range: no check is made. Not safe for two threads at once,
// reads included (Find writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace meldra {

class UnionFind {
 public:
  UnionFind() = default;
  explicit UnionFind(std::size_t n) { Reset(n); }

  // Every member of 0 .. n - 1 alone again.
  void Reset(std::size_t n) {
    parent_.resize(n);
    std::iota(parent_.begin(), parent_.end(), 0);
  }

  // A new member, alone, numbered Size() before the call.
  int32_t Add() {
    parent_.push_back(static_cast<int32_t>(parent_.size()));
    return parent_.back();
  }

  std::size_t Size() const { return parent_.size(); }

  // The lowest member of x's union.
  int32_t Find(int32_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }

  // Joins the unions of a and b under the lower representative; true when they were
  // apart.
  bool Unite(int32_t a, int32_t b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return false;
    if (b < a) std::swap(a, b);
    parent_[b] = a;
    return true;
  }

  // Hangs the union of representative root under into's representative, which then
  // stands for both. root must be a representative (Find(root) == root) of another union.
  void Attach(int32_t root, int32_t into) { parent_[root] = Find(into); }

 private:
  std::vector<int32_t> parent_;
};

}  // namespace meldra
