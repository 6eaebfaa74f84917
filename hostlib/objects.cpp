/*
 * Builds, copies, reads and frees the polyhedron and light objects that the handle table holds. A
 * polyhedron owns heap arrays of vertices and texture coordinates. Its face records are written by
 * BuildFaces into one arena block, or, for a flat mesh taken by move, are bare records pointing
 * into the reader's corner block kept as cornerBlock. The polyhedron constructors check counts
 * against the int and 16-bit limits, fill an Object, attach corner tables, then hand it to Issue,
 * giving 0 when memory runs out. The handle accessors look objects up with Find or FindPolyhedron
 * and do nothing, or return empty, for a handle with no object.
 */
#include "objects.hpp"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <span>

#include "huge_blocks.hpp"
#include "scene_internal.hpp"

namespace tsxhost {

tsxTXMX Identity() {
  // Value-initialised, so every entry other than the three diagonal ones set below stays zero.
  tsxTXMX m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  return m;
}

// ---- the object's storage --------------------------------------------------------------

Object::~Object() {
  hugeblocks::Free(vxs);
  hugeblocks::Free(uvs);
  // Frees the arena last, after FreeFaces has tested each face pointer against it.
  FreeFaces();
}

void Object::FreeFaces() {
  // Faces handed over after a tsxFaceCopy lie outside the arena; most objects have none.
  for (int i = 0; i < nFaces; ++i) {
    auto* block = reinterpret_cast<unsigned char*>(faces[i]);
    // std::less_equal<> and std::less<> give a total order even for pointers into unrelated
    // blocks, where raw comparison would be unspecified. With a null arena, every face counts as
    // outside.
    if (!(arena && std::less_equal<>()(arena, block) && std::less<>()(block, arena + arenaBytes))) {
      // Everything from the first outside face on goes to the pool in one call, together with the
      // arena bounds; the loop ends after that call.
      Pool().Release(faces + i, static_cast<std::size_t>(nFaces - i), arena, arenaBytes);
      break;
    }
  }
  hugeblocks::Free(faces);
  hugeblocks::Free(arena);
  hugeblocks::Free(cornerBlock);
  // Resetting the members lets FreeFaces run twice without a double free, as DropFaces followed by
  // the destructor does.
  faces = nullptr;
  nFaces = 0;
  arena = nullptr;
  arenaBytes = 0;
  cornerBlock = nullptr;
}

template <class SourceAt>
bool Object::BuildFaces(SourceAt sourceAt, std::size_t count) {
  std::size_t total = 0;
  // Two passes over sourceAt: sizes first, so that one allocation holds every face. For example,
  // faces of 40, 56 and 40 bytes give a total of 136, and the faces land at offsets 0, 40 and 96.
  for (std::size_t i = 0; i < count; ++i) total += FaceBytes(sourceAt(i));
  faces = static_cast<tsxFACE**>(AllocArray(sizeof(tsxFACE*) * count));
  if (!faces) return false;
  if (total > 0) {
    arena = static_cast<unsigned char*>(HeapAlloc(total));
    // On failure nFaces is still 0, so the destructor's FreeFaces frees faces without walking it.
    if (!arena) return false;
    arenaBytes = total;
  }
  unsigned char* p = arena;
  for (std::size_t i = 0; i < count; ++i) {
    const FaceSource src = sourceAt(i);
    const std::size_t bytes = FaceBytes(src);
    faces[i] = WriteFace(p, src);
    p += bytes;
  }
  // Set only after every face is written, so a failed build never exposes a partly filled array.
  nFaces = static_cast<int>(count);
  return true;
}

std::unique_ptr<Object> CloneObject(const Object& src) {
  auto copy = std::make_unique<Object>();
  copy->type = src.type;
  copy->name = src.name;
  copy->transform = src.transform;
  copy->axes = src.axes;
  copy->materials.SetEntries(src.materials.Entries());
  copy->tables = src.tables;
  // A light or other non-polyhedron copies only its header fields and tables.
  if (src.type != tsxSOBJ_POLYHEDRON) return copy;
  copy->vxs = static_cast<Vec3f*>(AllocArray(sizeof(Vec3f) * static_cast<std::size_t>(src.nVxs)));
  copy->uvs = static_cast<tsxUV*>(AllocArray(sizeof(tsxUV) * static_cast<std::size_t>(src.nUV)));
  // Returning here destroys copy, whose destructor frees whichever array was allocated.
  if (!copy->vxs || !copy->uvs) return nullptr;
  std::memcpy(copy->vxs, src.vxs, sizeof(Vec3f) * static_cast<std::size_t>(src.nVxs));
  copy->nVxs = src.nVxs;
  std::memcpy(copy->uvs, src.uvs, sizeof(tsxUV) * static_cast<std::size_t>(src.nUV));
  copy->nUV = src.nUV;
  // The source's faces, whether in its arena or from the pool, become one fresh arena in the copy.
  if (!copy->BuildFaces([&src](std::size_t i) { return SourceOf(src.faces[i]); },
                        static_cast<std::size_t>(src.nFaces)))
    return nullptr;
  return copy;
}

// ---- C++ side -----------------------------------------------------------------------

bool FaceData::operator==(const FaceData& other) const {
  // The empty check keeps memcmp away from a data() pointer that may be null.
  auto same = [](const std::vector<tsxCORNER>& a, const std::vector<tsxCORNER>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(tsxCORNER)) == 0);
  };
  if (material != other.material || !same(corners, other.corners) ||
      holes.size() != other.holes.size())
    return false;
  for (std::size_t i = 0; i < holes.size(); ++i)
    if (!same(holes[i], other.holes[i])) return false;
  return true;
}

namespace {

// Puts the attributes (per corner in face order) into a table of the object and names
// each corner's record in its data.
void StampCorners(Object& o, const CornerAttributes& attributes) {
  // Both passes walk the same order: outer corners, then each hole's corners, face by face. A quad
  // with a triangular hole, followed by a triangle, gets records 0-3, 4-6 and 7-9.
  std::size_t n = 0;
  auto each = [&o](auto fn) {
    for (int i = 0; i < o.nFaces; ++i) {
      tsxFACE* f = o.faces[i];
      for (int16_t k = 0; k < f->nbrCorners; ++k) fn(f->corners[k]);
      for (int32_t h = 0; h < f->nbrHoles; ++h)
        for (int16_t k = 0; k < f->holes[h]->nbrCorners; ++k) fn(f->holes[h]->corners[k]);
    }
  };
  each([&n](tsxCORNER&) { ++n; });
  auto table = MakeCornerTable(attributes, n);
  // When the table cannot be made, the corners keep their old references and nothing is added.
  if (!table) return;
  uint32_t r = 0;
  each([&](tsxCORNER& c) { SetRef(c, {table->id, r++}); });
  o.tables.push_back(std::move(table));
}

// Corners that name a normal of their file (kFileNormal) name it in a table of the
// object holding the file's normals; other corners get zero data.
void AdoptFileNormals(Object& o, const Vec3f* normals, std::size_t count) {
  if (count == 0) return;
  auto table = NewCornerTable();
  table->normals.assign(normals, normals + count);
  table->records = count;
  bool used = false;
  for (int i = 0; i < o.nFaces; ++i) {
    tsxFACE* f = o.faces[i];
    for (int16_t k = 0; k < f->nbrCorners; ++k) {
      tsxCORNER& c = f->corners[k];
      // The file index is read before SetRef clears the corner. Only hole-free outer corners are
      // visited, and an index outside 0..count-1 (with four normals, -1 or 4) leaves an empty
      // reference.
      const int32_t n = FileNormalOf(c);
      SetRef(c, {});
      if (n >= 0 && static_cast<std::size_t>(n) < count) {
        SetRef(c, {table->id, static_cast<uint32_t>(n)});
        used = true;
      }
    }
  }
  // A table that no corner names is dropped.
  if (used) o.tables.push_back(std::move(table));
}

// The one way a polyhedron comes into being from data: arrays copied, faces built in
// one block, the object issued (and added to the scene when asked).
template <class SourceAt>
tsxSOBJ NewPolyhedron(const std::string& name, std::span<const Vec3f> vertices,
                      std::span<const tsxUV> uvs, const std::vector<Material>& materials,
                      std::size_t faceCount, SourceAt sourceAt, bool addToScene,
                      const CornerAttributes* attributes = nullptr,
                      std::span<const Vec3f> fileNormals = {}) {
  // Counts are stored in int fields, and material indices are 16-bit, which gives the limit of
  // 0x10000 entries.
  constexpr std::size_t kMaxCount = static_cast<std::size_t>(std::numeric_limits<int>::max());
  if (vertices.size() > kMaxCount || uvs.size() > kMaxCount || faceCount > kMaxCount ||
      materials.size() > 0x10000)
    return 0;
  try {
    auto o = std::make_unique<Object>();
    o->name = name;
    o->materials.SetEntries(materials);
    o->vxs = static_cast<Vec3f*>(AllocArray(sizeof(Vec3f) * vertices.size()));
    o->uvs = static_cast<tsxUV*>(AllocArray(sizeof(tsxUV) * uvs.size()));
    // Empty inputs still get a zero-sized block, since a null vertex array marks an object that is
    // gone.
    if (!o->vxs || !o->uvs) return 0;
    // memcpy is skipped for empty spans, whose data() may be null.
    if (!vertices.empty()) std::memcpy(o->vxs, vertices.data(), sizeof(Vec3f) * vertices.size());
    o->nVxs = static_cast<int>(vertices.size());
    if (!uvs.empty()) std::memcpy(o->uvs, uvs.data(), sizeof(tsxUV) * uvs.size());
    o->nUV = static_cast<int>(uvs.size());
    // Every early return destroys o, and with it whatever was built so far.
    if (!o->BuildFaces(sourceAt, faceCount)) return 0;
    if (attributes && !attributes->empty()) StampCorners(*o, *attributes);
    AdoptFileNormals(*o, fileNormals.data(), fileNormals.size());
    // Issue may throw std::bad_alloc, which is caught below like any other allocation failure.
    return Issue(std::move(o), addToScene);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

tsxSOBJ CreatePolyhedron(const MeshData& mesh, bool addToScene) {
  for (const FaceData& f : mesh.faces) {
    // nbrCorners is int16_t and nbrHoles is int32_t, so larger faces are refused before anything
    // is built.
    if (f.corners.size() > 0x7FFF ||
        f.holes.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
      return 0;
    for (const auto& hole : f.holes)
      if (hole.size() > 0x7FFF) return 0;
  }
  return NewPolyhedron(
      mesh.name, mesh.vertices, mesh.uvs, mesh.materials, mesh.faces.size(),
      [&mesh](std::size_t i) { return SourceOf(mesh.faces[i]); }, addToScene, &mesh.attributes);
}

namespace {

// Whether the flat mesh's face table is whole: starts in order, within the corners,
// each face within the 16-bit corner count.
bool FlatFacesValid(const FlatMesh& mesh) {
  const std::size_t n = mesh.faceMaterial.size();
  // faceStart holds one more entry than there are faces. For example, {0,3,7} with two faces needs
  // at least 7 corners and gives face 1 four corners.
  if (mesh.faceStart.size() != n + 1 || mesh.faceStart.back() > mesh.corners.size()) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (mesh.faceStart[i + 1] < mesh.faceStart[i] ||
        mesh.faceStart[i + 1] - mesh.faceStart[i] > 0x7FFF)
      return false;
  return true;
}

}  // namespace

tsxSOBJ CreatePolyhedron(FlatMesh&& mesh, bool addToScene) {
  constexpr std::size_t kMaxCount = static_cast<std::size_t>(std::numeric_limits<int>::max());
  const std::size_t n = mesh.faceMaterial.size();
  if (!FlatFacesValid(mesh) || mesh.vertices.size() > kMaxCount || mesh.uvs.size() > kMaxCount ||
      n > kMaxCount || mesh.Materials().size() > 0x10000)
    return 0;
  try {
    auto o = std::make_unique<Object>();
    o->name = mesh.name;
    // Shared entries are taken as they are; otherwise the mesh's own list is moved in.
    if (mesh.sharedMaterials)
      o->materials.ShareEntries(std::move(mesh.sharedMaterials));
    else
      o->materials.SetEntries(std::move(mesh.materials));
    // Only the records are built: the corners stay where the reader put them.
    o->faces = static_cast<tsxFACE**>(AllocArray(sizeof(tsxFACE*) * n));
    // The arena holds only the fixed-size records; the corners are not copied.
    o->arena = static_cast<unsigned char*>(HeapAlloc(sizeof(tsxFACE) * n));
    if (!o->faces || !o->arena) return 0;
    o->arenaBytes = sizeof(tsxFACE) * n;
    auto* records = reinterpret_cast<tsxFACE*>(o->arena);
    tsxCORNER* corners = mesh.corners.data();
    for (std::size_t i = 0; i < n; ++i) {
      tsxFACE& f = records[i];
      f.nbrCorners = static_cast<int16_t>(mesh.faceStart[i + 1] - mesh.faceStart[i]);
      // Points into mesh.corners, whose block is released into cornerBlock below, so the address
      // stays valid.
      f.corners = f.nbrCorners > 0 ? corners + mesh.faceStart[i] : nullptr;
      f.nbrHoles = 0;
      f.holes = nullptr;
      f.materialIndex = mesh.faceMaterial[i];
      o->faces[i] = &f;
    }
    o->nFaces = static_cast<int>(n);
    o->nVxs = static_cast<int>(mesh.vertices.size());
    o->nUV = static_cast<int>(mesh.uvs.size());
    // Arrays are never nil while the object lives.
    o->vxs = mesh.vertices.empty() ? static_cast<Vec3f*>(AllocArray(0)) : mesh.vertices.release();
    o->uvs = mesh.uvs.empty() ? static_cast<tsxUV*>(AllocArray(0)) : mesh.uvs.release();
    o->cornerBlock = mesh.corners.release();
    // On failure o is destroyed, and its destructor frees the blocks it has already taken over.
    if (!o->vxs || !o->uvs) return 0;
    AdoptFileNormals(*o, mesh.normals.data(), mesh.normals.size());
    return Issue(std::move(o), addToScene);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

tsxSOBJ CreatePolyhedron(const FlatMesh& mesh, bool addToScene) {
  const std::size_t n = mesh.faceMaterial.size();
  // The face table is checked before the lambda below indexes faceStart[i + 1].
  if (!FlatFacesValid(mesh)) return 0;
  return NewPolyhedron(mesh.name, {mesh.vertices.data(), mesh.vertices.size()},
                       {mesh.uvs.data(), mesh.uvs.size()}, mesh.Materials(), n,
                       [&mesh](std::size_t i) {
                         // A flat face has no holes; its corners are read in place and copied by
                         // BuildFaces.
                         return FaceSource{
                             static_cast<int16_t>(mesh.faceStart[i + 1] - mesh.faceStart[i]),
                             mesh.corners.data() + mesh.faceStart[i],
                             0,
                             mesh.faceMaterial[i],
                             nullptr,
                             nullptr};
                       },
                       addToScene, nullptr, {mesh.normals.data(), mesh.normals.size()});
}

tsxSOBJ CreateLight(bool addToScene) {
  try {
    // A light carries only its type, name and transform; it has no arrays.
    auto o = std::make_unique<Object>();
    o->type = tsxSOBJ_LIGHT;
    o->name = "light";
    return Issue(std::move(o), addToScene);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

MeshData ReadMesh(tsxSOBJ obj) {
  MeshData mesh;
  const Object* o = FindPolyhedron(obj);
  // An unknown or non-polyhedron handle gives an empty mesh.
  if (!o) return mesh;
  mesh.name = o->name;
  mesh.vertices.assign(o->vxs, o->vxs + o->nVxs);
  mesh.uvs.assign(o->uvs, o->uvs + o->nUV);
  mesh.materials = o->materials.Entries();
  mesh.attributes = GatherAttributes(o->tables, o->faces, o->nFaces);
  mesh.faces.resize(static_cast<std::size_t>(o->nFaces));
  for (int i = 0; i < o->nFaces; ++i) {
    const tsxFACE* f = o->faces[i];
    FaceData& d = mesh.faces[static_cast<std::size_t>(i)];
    d.material = f->materialIndex;
    // Guards against faces whose corner or hole pointers are null.
    if (f->nbrCorners > 0 && f->corners) d.corners.assign(f->corners, f->corners + f->nbrCorners);
    if (f->nbrHoles > 0 && f->holes) {
      d.holes.resize(static_cast<std::size_t>(f->nbrHoles));
      for (int32_t h = 0; h < f->nbrHoles; ++h) {
        const tsxHOLE* hole = f->holes[h];
        if (hole && hole->nbrCorners > 0 && hole->corners)
          d.holes[static_cast<std::size_t>(h)].assign(hole->corners,
                                                      hole->corners + hole->nbrCorners);
      }
    }
  }
  return mesh;
}

void SetPlacement(tsxSOBJ obj, const Placement& placement) {
  SetTransform(obj, MakeTransform(placement), placement.translation);
}

void SetTransform(tsxSOBJ obj, const tsxTXMX& transform, Vec3f axesPosition) {
  // Find rather than FindPolyhedron, so lights take a transform too; an unknown handle is ignored.
  if (Object* o = Find(obj)) {
    o->transform = transform;
    o->axes = axesPosition;
  }
}

const std::vector<Material>* MaterialList(tsxSOBJ obj) {
  const Object* o = FindPolyhedron(obj);
  // The pointer points into the object's own storage.
  return o ? &o->materials.Entries() : nullptr;
}

const CornerTables* ObjectCornerTables(tsxSOBJ obj) {
  const Object* o = FindPolyhedron(obj);
  return o ? &o->tables : nullptr;
}

std::vector<Material> ReadMaterials(tsxSOBJ obj) {
  const std::vector<Material>* list = MaterialList(obj);
  return list ? *list : std::vector<Material>{};
}

std::string ObjectName(tsxSOBJ obj) {
  const Object* o = Find(obj);
  return o ? o->name : std::string();
}

void SetObjectName(tsxSOBJ obj, const std::string& name) {
  if (Object* o = Find(obj)) o->name = name;
}

void DropFaces(tsxSOBJ obj) {
  Object* o = Find(obj);
  if (!o) return;
  // The empty array is allocated before anything is freed, so a failed allocation leaves the faces
  // intact. Afterwards faces is non-null with nFaces 0.
  auto* none = static_cast<tsxFACE**>(AllocArray(0));
  if (!none) return;
  o->FreeFaces();  // the tables stay
  o->faces = none;
}

}  // namespace tsxhost
