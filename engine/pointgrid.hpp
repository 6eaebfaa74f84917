// Points found by position: a hashed grid of cubic cells, shared by the junction search,
// the assembly's junctions and the contact cut.
//
// Cells. A point p lies in the cell (floor(p.x / size), floor(p.y / size),
// floor(p.z / size)); a coordinate whose cell number is no int64 (beyond 4e18 cells, or
// not a number) puts its point in no cell: such a point is "far" and is offered to every
// look. Points in a plane pass z = 0.
//
// Members. The grid holds int32 ids, not points: the caller keeps the points and decides
// what "near" means (a tolerance), so a look offers candidates and the caller tests them.
// Build() indexes a batch at once (packed: 16 bytes an id, 4 bytes a bucket, a bit map of
// occupied cells of one byte an id); Add() puts one more id in at any time (a growing
// table: 12 bytes an id, for grids that change while they are looked at). Both kinds may
// be mixed.
//
// Looks. ForBox(lo, hi, visit) calls visit(id) for every id whose cell meets the box
// [lo, hi] (every id whose point lies in the box included) and for every far id: so a
// look at p with radius r (ForNear) offers every member within r of p, by any norm. An
// id comes once per look; only beyond 2^20 cells from the origin, where two cells may
// share a key (CellHash), can an id come twice or from a cell outside the box: callers
// that count dedupe. A box too large for cell numbers, or covering more cells than the
// grid has members, visits every member instead. Cost: the cells of the box (at most
// the members), plus the far members.
//
// Order. Far ids first (built ones in the order given, then added ones), then cells by
// x, y, z ascending; in a cell, built ids in the order given, then added ids, newest
// first. The same members and looks give the same visits on every run.
//
// Size. A cell a few times the look radius (the searches use eight times it) keeps most
// looks to one or two cells an axis.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "huge_blocks.hpp"
#include "tsxapi.h"

namespace meldra {

// A bijection of 64-bit values that spreads every input bit over the output.
inline uint64_t Mix64(uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// A well-mixed 64-bit key of a grid cell. Cells whose coordinates all lie in
// [-2^20, 2^20) have keys of their own (their coordinates packed, then mixed one to one);
// farther out two cells may share a key.
inline uint64_t CellHash(int64_t x, int64_t y, int64_t z) {
  constexpr int64_t kHalf = int64_t{1} << 20;
  auto inside = [](int64_t c) { return c >= -kHalf && c < kHalf; };
  if (inside(x) && inside(y) && inside(z))
    return Mix64(static_cast<uint64_t>(x + kHalf) << 42 | static_cast<uint64_t>(y + kHalf) << 21 |
                 static_cast<uint64_t>(z + kHalf));
  return Mix64(
      Mix64(Mix64(static_cast<uint64_t>(x) ^ uint64_t{1} << 63) + static_cast<uint64_t>(y)) +
      static_cast<uint64_t>(z));
}

// The cell number of a coordinate in cells of edge size: floor(coordinate / size); false
// (no cell) when that is no int64 (beyond 4e18 cells, or not a number).
inline bool CellNumber(double coordinate, double size, int64_t& cell) {
  const double c = std::floor(coordinate / size);
  if (!(std::fabs(c) < 4.0e18)) return false;
  cell = static_cast<int64_t>(c);
  return true;
}

class PointGrid {
 public:
  // size: the edge of a cell, > 0 (anything else is taken as 1).
  explicit PointGrid(double size) : size_(size > 0 && std::isfinite(size) ? size : 1.0) {}

  double CellSize() const { return size_; }

  // Replaces the built members by ids[0 .. count - 1], at pointOf(id) (a Vec3f). Added
  // members stay.
  template <class PointOf>
  void Build(const int32_t* ids, std::size_t count, PointOf pointOf);

  // Adds id at p (ids of the growing table are below 2^31; memory grows to the largest).
  void Add(int32_t id, const Vec3f& p);

  // Forgets every member; keeps the cell size, and the growing table's memory, so that
  // a grid cleared and refilled for each of many small sets costs what the sets hold.
  void Clear();

  std::size_t Size() const { return entries_.size() + far_.size() + added_ + addedFar_.size(); }

  template <class Visit>
  void ForBox(const double lo[3], const double hi[3], Visit visit) const;

  template <class Visit>
  void ForNear(const Vec3f& p, double radius, Visit visit) const {
    const double lo[3] = {p.x - radius, p.y - radius, p.z - radius};
    const double hi[3] = {p.x + radius, p.y + radius, p.z + radius};
    ForBox(lo, hi, visit);
  }

 private:
  static constexpr uint32_t kNoBucket = ~uint32_t{0};
  struct Entry {
    uint64_t key;
    int32_t id;
  };

  bool CellOf(double coordinate, int64_t& cell) const {
    return CellNumber(coordinate, size_, cell);
  }
  bool CellsOf(const Vec3f& p, int64_t c[3]) const {
    return CellOf(p.x, c[0]) && CellOf(p.y, c[1]) && CellOf(p.z, c[2]);
  }
  static uint64_t Key(int64_t x, int64_t y, int64_t z) { return CellHash(x, y, z); }
  // The low axisBits_ bits of v, moved to every third bit.
  static uint64_t Spread(uint64_t v) {
    v &= 0x1fffff;
    v = (v | v << 32) & 0x1f00000000ffffull;
    v = (v | v << 16) & 0x1f0000ff0000ffull;
    v = (v | v << 8) & 0x100f00f00f00f00full;
    v = (v | v << 4) & 0x10c30c30c30c30c3ull;
    v = (v | v << 2) & 0x1249249249249249ull;
    return v;
  }
  // A cell's bucket interleaves the low bits of its coordinates (Z-order), scrambled per
  // block of cells by a hash of the high bits: neighbouring cells land in nearby
  // buckets, so looks that come one after another near each other find their buckets in
  // cache; the scramble keeps regularly spaced clusters of points from sharing buckets.
  uint32_t Bucket(int64_t x, int64_t y, int64_t z) const {
    const uint64_t low = (uint64_t{1} << axisBits_) - 1;
    const uint64_t order = Spread(static_cast<uint64_t>(x) & low) |
                           Spread(static_cast<uint64_t>(y) & low) << 1 |
                           Spread(static_cast<uint64_t>(z) & low) << 2;
    const uint64_t block = CellHash(x >> axisBits_, y >> axisBits_, z >> axisBits_);
    return static_cast<uint32_t>((order ^ block) & mask_);
  }
  // The bit of a key in the map of occupied cells: other bits of the key than the
  // bucket's, so that most empty cells are told apart from the cache.
  uint64_t OccupiedBit(uint64_t key) const { return (key >> 24) & bitMask_; }
  bool Occupied(uint64_t key) const {
    const uint64_t bit = OccupiedBit(key);
    return (occupied_[bit >> 6] >> (bit & 63) & 1) != 0;
  }

  template <class Visit>
  void VisitAll(Visit& visit) const {
    for (const Entry& e : entries_) visit(e.id);
    for (const auto& [key, head] : addedHead_)
      for (int32_t id = head; id >= 0; id = addedNext_[id]) visit(id);
  }

  double size_;
  // Built: ids by bucket, each with its cell's key.
  uint64_t mask_ = 0, bitMask_ = 0;
  int axisBits_ = 0;  // bits of each cell coordinate in the Z-order part of a bucket
  hugeblocks::Vector<uint32_t> start_;  // bucket b holds entries_[start_[b] .. start_[b + 1])
  hugeblocks::Vector<Entry> entries_;
  std::vector<uint64_t> occupied_;
  std::vector<int32_t> far_;  // in no cell: offered to every look
  // Added: the newest id of each cell, then the one added before it (-1: none).
  std::unordered_map<uint64_t, int32_t> addedHead_;
  std::vector<int32_t> addedNext_;
  std::vector<int32_t> addedFar_;  // in no cell, newest last
  std::size_t added_ = 0;          // in addedHead_'s chains
};

template <class PointOf>
void PointGrid::Build(const int32_t* ids, std::size_t count, PointOf pointOf) {
  far_.clear();
  std::size_t buckets = 1;
  int bits = 0;
  while (buckets < count) {
    buckets <<= 1;
    ++bits;
  }
  mask_ = buckets - 1;
  axisBits_ = std::min((bits + 2) / 3, 21);
  std::size_t mapBits = 64;
  while (mapBits < 8 * count) mapBits <<= 1;
  bitMask_ = mapBits - 1;
  occupied_.assign(mapBits / 64, 0);
  start_.assign(buckets + 1, 0);
  hugeblocks::Vector<uint64_t> keys(count);
  hugeblocks::Vector<uint32_t> bucketOf(count);
  for (std::size_t i = 0; i < count; ++i) {
    int64_t c[3];
    if (!CellsOf(pointOf(ids[i]), c)) {
      bucketOf[i] = kNoBucket;
      far_.push_back(ids[i]);
      continue;
    }
    keys[i] = Key(c[0], c[1], c[2]);
    bucketOf[i] = Bucket(c[0], c[1], c[2]);
    ++start_[bucketOf[i] + 1];
    const uint64_t bit = OccupiedBit(keys[i]);
    occupied_[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  for (std::size_t b = 0; b < buckets; ++b) start_[b + 1] += start_[b];
  entries_.resize(start_[buckets]);
  hugeblocks::Vector<uint32_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t i = 0; i < count; ++i)
    if (bucketOf[i] != kNoBucket) entries_[fill[bucketOf[i]]++] = {keys[i], ids[i]};
}

inline void PointGrid::Add(int32_t id, const Vec3f& p) {
  if (addedNext_.size() <= static_cast<std::size_t>(id)) addedNext_.resize(id + std::size_t{1}, -1);
  int64_t c[3];
  if (!CellsOf(p, c)) {
    addedFar_.push_back(id);
    return;
  }
  ++added_;
  auto [it, fresh] = addedHead_.try_emplace(Key(c[0], c[1], c[2]), id);
  addedNext_[id] = fresh ? -1 : it->second;
  it->second = id;
}

inline void PointGrid::Clear() {
  mask_ = bitMask_ = 0;
  axisBits_ = 0;
  start_.clear();
  entries_.clear();
  occupied_.clear();
  far_.clear();
  addedFar_.clear();
  addedHead_.clear();  // addedNext_ stays: an entry is written when its id is added
  added_ = 0;
}

template <class Visit>
void PointGrid::ForBox(const double lo[3], const double hi[3], Visit visit) const {
  for (int32_t id : far_) visit(id);
  for (int32_t id : addedFar_) visit(id);
  int64_t a[3], b[3];
  double cells = 1;
  for (int k = 0; k < 3; ++k) {
    if (!CellOf(lo[k], a[k]) || !CellOf(hi[k], b[k])) return VisitAll(visit);
    cells *= static_cast<double>(b[k] - a[k]) + 1;
  }
  if (cells > static_cast<double>(Size()) + 8) return VisitAll(visit);
  const bool built = !entries_.empty(), grown = !addedHead_.empty();
  for (int64_t x = a[0]; x <= b[0]; ++x)
    for (int64_t y = a[1]; y <= b[1]; ++y)
      for (int64_t z = a[2]; z <= b[2]; ++z) {
        const uint64_t key = Key(x, y, z);
        if (built && Occupied(key)) {
          const uint32_t bucket = Bucket(x, y, z);
          for (uint32_t i = start_[bucket]; i < start_[bucket + 1]; ++i)
            if (entries_[i].key == key) visit(entries_[i].id);
        }
        if (grown) {
          const auto it = addedHead_.find(key);
          if (it != addedHead_.end())
            for (int32_t id = it->second; id >= 0; id = addedNext_[id]) visit(id);
        }
      }
}

}  // namespace meldra
