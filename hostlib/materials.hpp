// Materials in the host: the material objects of the C interface (tsxMaterialCreate and
// its kin), and each polyhedron's material list with the look-ups painting needs. Not
// installed; used inside hostlib only.
//
// Threads: the registry of live material objects is shared and locked; a material
// object and an object's list are used by one thread at a time (tsxhost.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <memory>
#include <vector>

#include "tsxhost.hpp"

namespace tsxhost {

// A fresh stamp, unique in the process: a list's version.
uint64_t NextStamp();
// The first stamp of a block of 2^32 of a material object's own, so that a change of its
// values takes the next one without a shared counter; no two material objects, not even
// one after another at one address, share a stamp.
uint64_t NewStampBlock();

}  // namespace tsxhost

// A material object's values come only from the host's calls, so each change can be
// stamped: a paint with the values an object was last painted with, or a read of the
// list entry the values last came from, is known to change nothing.
struct tsxMATERIAL_s {
  tsxhost::Material values;
  uint64_t stamp = tsxhost::NewStampBlock();  // new with every change of the values
  uint64_t listVersion = 0;                   // the values are entry listIndex of the list
  int listIndex = -1;                         //   with this version
};

namespace tsxhost {

// A polyhedron's material list. Two entries of bitwise equal values (NaN and -0 too)
// are one: painting finds the entry of a material's values, adding one when the list
// has none.
class ObjectMaterials {
 public:
  // The entries. Set them before the first Read or PaintEntry; after that the list only
  // grows through PaintEntry.
  const std::vector<Material>& Entries() const { return shared_ ? *shared_ : entries_; }
  void SetEntries(std::vector<Material> entries) {
    entries_ = std::move(entries);
    shared_.reset();
  }
  // Takes a list that other objects share (the parts of one file that use the same
  // materials): it is never changed in place; the first entry painted copies it.
  void ShareEntries(std::shared_ptr<const std::vector<Material>> entries) {
    entries_.clear();
    shared_ = std::move(entries);
  }

  // tsxPolyhGetMaterial: the material object takes the values of entry index; false
  // when there is no such entry.
  bool Read(int index, tsxMATERIAL_s* material) const {
    if (index < 0 || static_cast<std::size_t>(index) >= Entries().size()) return false;
    if (material->listVersion != version_ || material->listIndex != index) Load(index, material);
    return true;
  }
  // tsxPolyhPaintFace: the entry of the material object's values, added when the list
  // has none; -1 when the list is full (material indices are 16-bit). Throws
  // std::bad_alloc.
  int PaintEntry(const tsxMATERIAL_s* material) {
    // Faces are painted in runs of one material: the last paint's entry, when neither
    // the material's values nor the list changed since.
    if (material == paintedWith_ && material->stamp == paintedStamp_ && version_ == paintedVersion_)
      return paintedEntry_;
    return NewPaint(material);
  }

 private:
  void Load(int index, tsxMATERIAL_s* material) const;
  int NewPaint(const tsxMATERIAL_s* material);
  int EntryOf(const tsxMATERIAL_s& material);
  int EntryOf(const Material& m);
  int FindEntry(const Material& m, uint64_t h) const;

  // The list to add to: a copy of a shared one first.
  std::vector<Material>& Own();

  std::vector<Material> entries_;                        // this list's own, unless shared
  std::shared_ptr<const std::vector<Material>> shared_;  // a list shared with other objects
  uint64_t version_ = NextStamp();                       // new with every entry added
  // The last paint: its material object, that object's stamp and the list entry.
  const tsxMATERIAL_s* paintedWith_ = nullptr;
  uint64_t paintedStamp_ = 0, paintedVersion_ = 0;
  uint16_t paintedEntry_ = 0;
  // Hash of values -> list index, built on the first paint and kept up to date after.
  std::unordered_multimap<uint64_t, uint16_t> index_;
  bool indexBuilt_ = false;
  // The entries last found for material objects whose values were read from a list
  // entry (their list version and index name the values), so that faces painted from
  // a few materials in turn find their entry without hashing the values each time.
  // Entries are only ever added to the list, so a found entry stays right.
  struct KnownEntry {
    uint64_t listVersion = 0;  // 0: unused
    int listIndex = -1;
    uint16_t entry = 0;
  };
  KnownEntry known_[4];
  std::size_t nextKnown_ = 0;
};

// ---- material objects ------------------------------------------------------------------

// A new material object of these values in *material: tsxERR_SUCCESS, tsxERR_NULL_PTR
// or tsxERR_NO_MEM.
int NewMaterialObject(tsxMATERIAL* material, const Material& values);
// Whether the pointer is a live material object (created and not destroyed).
bool IsLiveMaterial(const tsxMATERIAL_s* material);
// Destroys a live material object; anything else is ignored.
void DestroyMaterialObject(tsxMATERIAL material);

}  // namespace tsxhost
