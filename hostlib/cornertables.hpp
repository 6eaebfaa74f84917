// The tables behind CornerAttributes (tsxhost.hpp): where the attributes of corners live
// while their objects are in the host. Not installed; used inside hostlib only.
//
// A corner's data names its record: bytes 0..3 the table id (0: none), bytes 4..7 the
// record number. Tables are shared by the objects whose corners name them and die with
// the last of them; a registry finds a live table by its id.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tsxhost.hpp"

namespace tsxhost {

struct CornerTable {
  uint32_t id = 0;
  std::size_t records = 0;
  std::vector<Vec3f> normals;  // records entries, or empty
  int uvChannels = 0;          // channels beyond the first
  std::vector<tsxUV> uvs;      // record r, channel k (from 1): [r * uvChannels + k - 1]
  std::vector<std::array<float, 4>> colors;  // records entries, or empty

  CornerTable() = default;  // NewCornerTable registers it
  ~CornerTable();
  CornerTable(const CornerTable&) = delete;
  CornerTable& operator=(const CornerTable&) = delete;
};

using CornerTables = std::vector<std::shared_ptr<const CornerTable>>;

// The record a corner names: its table (nil for none) and record number.
struct CornerRef {
  uint32_t table = 0;
  uint32_t record = 0;
};
inline CornerRef RefOf(const tsxCORNER& c) {
  CornerRef r;
  std::memcpy(&r.table, c.data, 4);
  std::memcpy(&r.record, c.data + 4, 4);
  return r;
}
inline void SetRef(tsxCORNER& c, CornerRef r) {
  std::memcpy(c.data, &r.table, 4);
  std::memcpy(c.data + 4, &r.record, 4);
}

// A new empty table under a fresh id. Throws std::bad_alloc.
std::shared_ptr<CornerTable> NewCornerTable();

// Whether any table lives: when none does, no corner can name one and the scans below
// are skipped, so meshes without attributes pay nothing.
bool AnyCornerTables();
// The live table of the id, nil when there is none.
std::shared_ptr<const CornerTable> FindCornerTable(uint32_t id);

// The table holding attrs (per corner in face order, cornerCount corners), nil when
// attrs is empty; its records are numbered in that order. Throws std::bad_alloc.
std::shared_ptr<const CornerTable> MakeCornerTable(const CornerAttributes& attrs,
                                                   std::size_t cornerCount);

// Looks records up through the tables of one object; remembers the last table found.
class CornerLookup {
 public:
  explicit CornerLookup(const CornerTables& tables) : tables_(tables) {}
  // The corner's table and record number; nil when the corner names no record of these
  // tables.
  const CornerTable* Find(const tsxCORNER& c, std::size_t* record) const;

 private:
  const CornerTables& tables_;
  mutable const CornerTable* last_ = nullptr;
};

// The live tables the corners of the faces name, each once. Only scans when a table lives.
CornerTables TablesNamed(tsxFACE* const* faces, int count);

// The attributes of the faces' corners (face order, outer ring then holes) through the
// tables; empty when no corner has any.
CornerAttributes GatherAttributes(const CornerTables& tables, tsxFACE* const* faces, int count);

// Normals (in place) through the placement m: the inverse transpose of its linear part
// (its cofactors, with the sign of its determinant), normalised; (0, 0, 0) stays.
void NormalsToWorld(const tsxTXMX& m, Vec3f* normals, std::size_t count);

}  // namespace tsxhost
