/*
 * Numbers the parts of several read files in the order Add sees them. Each entry is either an
 * object read from a file or one part of a shared range store, reached through a raw pointer that
 * held_ keeps alive. View describes range parts straight from the store's arrays. Object makes a
 * scene object only on request and caches it in the entry.
 */
#include "fileparts.hpp"

#include "io/formats.hpp"

namespace meldrakit {

void FileParts::Add(const tsxhost::PartsImport& file) {
  for (tsxSOBJ obj : file.parts) entries_.push_back({obj, nullptr, 0});
  if (!file.ranges) return;
  held_.push_back(file.ranges);
  for (std::size_t p = 0; p < file.ranges->Count(); ++p)
    entries_.push_back({0, file.ranges.get(), p});
}

meldra::PartView FileParts::View(int32_t p) const {
  const Entry& e = entries_[static_cast<std::size_t>(p)];
  if (!e.ranges) return meldra::ObjectView(e.object);
  const tsxhost::PartRanges& r = *e.ranges;
  const tsxhost::PartStretch& s = r.Part(e.index);
  meldra::PartView v;
  v.polyhedron = true;
  v.transform = r.Transform();
  // The per-part arrays are offset to the part's start; the corner arrays stay whole and are
  // reached through the offset faceStart.
  v.vertices = r.Vertices() + s.vertexBegin;
  v.vertexCount = s.vertexCount;
  v.uvs = r.Uvs() + s.uvBegin;
  v.uvCount = s.uvCount;
  v.faceCount = static_cast<int32_t>(s.faceEnd - s.faceBegin);
  v.cornerVertex = r.CornerVertices();
  v.cornerUv = r.CornerUvs();
  v.faceStart = r.FaceStarts() + s.faceBegin;
  v.faceMaterial = r.FaceMaterials() + s.faceBegin;
  v.vertexBase = s.vertexBegin;
  v.uvBase = s.uvBegin;
  return v;
}

tsxSOBJ FileParts::Object(int32_t p) {
  Entry& e = entries_[static_cast<std::size_t>(p)];
  // The object is made once; a later call returns the cached handle.
  if (e.object == 0 && e.ranges) e.object = e.ranges->MakeObject(e.index);
  return e.object;
}

uint64_t FileParts::MaterialList(int32_t p) const {
  const Entry& e = entries_[static_cast<std::size_t>(p)];
  // A ranges list is known by its address, which no part number reaches.
  return e.ranges ? e.ranges->Part(e.index).materialList : static_cast<uint64_t>(p);
}

void FileParts::FacesDone() {
  // Objects made from ranges keep their faces.
  for (const Entry& e : entries_)
    if (!e.ranges && e.object != 0) tsxhost::DropFaces(e.object);
}

std::string FileParts::Name(int32_t p) const {
  const Entry& e = entries_[static_cast<std::size_t>(p)];
  return e.ranges ? e.ranges->Name(e.index) : tsxhost::ObjectName(e.object);
}

std::vector<tsxSOBJ> FileParts::Objects() {
  std::vector<tsxSOBJ> objects;
  objects.reserve(entries_.size());
  for (int32_t p = 0; p < Count(); ++p) objects.push_back(Object(p));
  return objects;
}

}  // namespace meldrakit
