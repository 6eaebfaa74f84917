// The C interface of tsxapi.h over the scene: each function checks what it is handed
// and leaves the work to the scene's units (objects.hpp, materials.hpp, faults.hpp).
#include <cstddef>
#include <new>

#include "faults.hpp"
#include "huge_blocks.hpp"
#include "objects.hpp"
#include "tsxapi.h"

namespace tsxhost {
namespace {

// Shared checks of the three set operations; see tsxPolyhSetVxs.
int CheckHandOver(int count, const void* array, std::size_t entryBytes) {
  if (count < 0) return tsxERR_BAD_INPUT;
  if (!array) return count == 0 ? tsxERR_SUCCESS : tsxERR_NULL_PTR;
  return IsBlock(array, static_cast<std::size_t>(count) * entryBytes) ? tsxERR_SUCCESS
                                                                      : tsxERR_BAD_INPUT;
}

// Hands over a vertex or texture coordinate array: the object (when there is one) keeps
// it, otherwise the host frees it, since the caller never does after the call.
template <class T>
int HandOverArray(tsxSOBJ obj, int count, T* array, T* Object::*field, int Object::*counter) {
  const int check = CheckHandOver(count, array, sizeof(T));
  if (check != tsxERR_SUCCESS) return check;
  if (array) TakeBlock(array, 0);
  Object* o = FindPolyhedron(obj);
  if (!o) {
    hugeblocks::Free(array);
    return tsxERR_BAD_ID;
  }
  if (!array) {
    array = static_cast<T*>(AllocArray(0));
    if (!array) return tsxERR_NO_MEM;
  }
  hugeblocks::Free(o->*field);
  o->*field = array;
  o->*counter = count;
  return tsxERR_SUCCESS;
}

}  // namespace
}  // namespace tsxhost

using tsxhost::Find;
using tsxhost::FindPolyhedron;

extern "C" {

tsxHWND tsxGetMainViewHwnd(void) { return tsxhost::MainView(); }

void tsxGetTsVersionNbrs(int16_t* first, int16_t* second) { tsxhost::Version(first, second); }

tsxSOBJ tsxGetCurrentSelection(void) { return tsxhost::Selection(); }

int tsxSobjGetType(tsxSOBJ obj) {
  const auto* o = Find(obj);
  return o ? o->type : 0;
}

int tsxSobjDelete(tsxSOBJ obj) { return tsxhost::EraseObject(obj); }

int tsxGNodeCopy(tsxSOBJ obj, tsxSOBJ* copy) {
  if (!copy) return tsxERR_NULL_PTR;
  if (tsxhost::NodeCopyYieldsNothing()) return tsxERR_GENERAL;
  const auto* o = Find(obj);
  if (!o) return tsxERR_BAD_ID;
  try {
    auto clone = tsxhost::CloneObject(*o);
    if (!clone) return tsxERR_NO_MEM;
    const tsxSOBJ handle = tsxhost::Issue(std::move(clone));
    if (!handle) return tsxERR_OVERFLOW;
    *copy = handle;
    return tsxERR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return tsxERR_NO_MEM;
  }
}

int tsxGNodeGetAxesPosition(tsxSOBJ obj, Vec3f* position) {
  if (!position) return tsxERR_NULL_PTR;
  const auto* o = Find(obj);
  if (!o) return tsxERR_BAD_ID;
  *position = o->axes;
  return tsxERR_SUCCESS;
}

// Adding an object that is already in the scene changes nothing.
int tsxSceneAddObject(tsxSOBJ obj, int /*flags*/) { return tsxhost::AddToScene(obj); }

int tsxPolyhGetNbrVxs(tsxSOBJ obj) {
  const auto* o = FindPolyhedron(obj);
  return o ? o->nVxs : 0;
}

int tsxPolyhGetNbrUV(tsxSOBJ obj) {
  const auto* o = FindPolyhedron(obj);
  return o ? o->nUV : 0;
}

int tsxPolyhGetNbrFaces(tsxSOBJ obj) {
  const auto* o = FindPolyhedron(obj);
  return o ? o->nFaces : 0;
}

Vec3f* tsxPolyhGetVxArray(tsxSOBJ obj) {
  auto* o = FindPolyhedron(obj);
  return o ? o->vxs : nullptr;
}

tsxUV* tsxPolyhGetUVArray(tsxSOBJ obj) {
  auto* o = FindPolyhedron(obj);
  return o ? o->uvs : nullptr;
}

tsxFACE** tsxPolyhGetFaceptrArray(tsxSOBJ obj) {
  auto* o = FindPolyhedron(obj);
  return o ? o->faces : nullptr;
}

tsxTXMX* tsxPolyhGetVxTxmx(tsxSOBJ obj, tsxTXMX* buffer) {
  if (!buffer) return nullptr;
  const auto* o = Find(obj);
  *buffer = o ? o->transform : tsxhost::Identity();
  return buffer;
}

// The set operations check what they are handed before taking anything: a negative
// count, or an array that is no live tsxMalloc block large enough for count entries,
// is refused with tsxERR_BAD_INPUT and stays the caller's. Accepted arrays always pass
// to the host; when the object is gone the host frees them (tsxERR_BAD_ID).
int tsxPolyhSetVxs(tsxSOBJ obj, int count, Vec3f* vertices) {
  return tsxhost::HandOverArray(obj, count, vertices, &tsxhost::Object::vxs,
                                &tsxhost::Object::nVxs);
}

int tsxPolyhSetUVArray(tsxSOBJ obj, int count, tsxUV* uvs) {
  return tsxhost::HandOverArray(obj, count, uvs, &tsxhost::Object::uvs, &tsxhost::Object::nUV);
}

// Every face record must be a live tsxFaceCopy result, each listed once; they become
// the object's own (and leave LiveFaceCopies).
int tsxPolyhSetFaces(tsxSOBJ obj, int count, tsxFACE** faces) {
  const int check = tsxhost::CheckHandOver(count, faces, sizeof(tsxFACE*));
  if (check != tsxERR_SUCCESS) return check;
  tsxhost::FacePool& pool = tsxhost::Pool();
  if (!pool.TakeOver(faces, static_cast<std::size_t>(count))) return tsxERR_BAD_INPUT;
  if (faces) tsxhost::TakeBlock(faces, 0);
  auto* o = FindPolyhedron(obj);
  if (!o) {
    pool.Release(faces, static_cast<std::size_t>(count));
    hugeblocks::Free(faces);
    return tsxERR_BAD_ID;
  }
  if (!faces) {
    faces = static_cast<tsxFACE**>(tsxhost::AllocArray(0));
    if (!faces) return tsxERR_NO_MEM;
  }
  o->FreeFaces();
  o->faces = faces;
  o->nFaces = count;
  try {
    o->tables = tsxhost::TablesNamed(faces, count);
  } catch (const std::bad_alloc&) {
    o->tables.clear();
    return tsxERR_NO_MEM;
  }
  return tsxERR_SUCCESS;
}

// The scene keeps no adjacency, caches or render state, so the refresh calls only
// check the handle.
static int CheckPolyhedron(tsxSOBJ obj) {
  return FindPolyhedron(obj) ? tsxERR_SUCCESS : tsxERR_BAD_ID;
}
int tsxPolyhComputeFaceAdjacency(tsxSOBJ obj) { return CheckPolyhedron(obj); }
int tsxPolyhMarkTopologyChange(tsxSOBJ obj) { return CheckPolyhedron(obj); }
int tsxPolyhMarkGeomChange(tsxSOBJ obj) { return CheckPolyhedron(obj); }
int tsxPolyhMarkMaterialChange(tsxSOBJ obj) { return CheckPolyhedron(obj); }
// The material list is left as it is: faces keep their entries, and painting adds only
// values the list does not hold yet.
int tsxPolyhInitializeMaterials(tsxSOBJ obj) { return CheckPolyhedron(obj); }

int tsxPolyhGetMaterial(tsxSOBJ obj, int index, tsxMATERIAL material) {
  if (tsxhost::GetMaterialFails()) return 0;
  const auto* o = FindPolyhedron(obj);
  if (!o || !tsxhost::IsLiveMaterial(material)) return 0;
  return o->materials.Read(index, material) ? 1 : 0;
}

int tsxPolyhPaintFace(tsxSOBJ obj, int face, tsxMATERIAL material, int /*flags*/) {
  auto* o = FindPolyhedron(obj);
  if (!o) return tsxERR_BAD_ID;
  if (!tsxhost::IsLiveMaterial(material)) return tsxERR_BAD_INPUT;
  if (face < 0 || face >= o->nFaces) return tsxERR_OUT_OF_RANGE;
  try {
    const int entry = o->materials.PaintEntry(material);
    if (entry < 0) return tsxERR_OVERFLOW;
    o->faces[face]->materialIndex = static_cast<uint16_t>(entry);
    return tsxERR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return tsxERR_NO_MEM;
  }
}

int tsxMaterialCreate(tsxMATERIAL* material) {
  return tsxhost::NewMaterialObject(material, tsxhost::Material{});
}

int tsxMaterialCreateCopyActive(tsxMATERIAL* material) {
  if (!material) return tsxERR_NULL_PTR;
  try {
    return tsxhost::NewMaterialObject(material, tsxhost::ActiveMaterial());
  } catch (const std::bad_alloc&) {
    return tsxERR_NO_MEM;
  }
}

// Unknown or already destroyed materials are ignored.
void tsxMaterialDestroy(tsxMATERIAL material) { tsxhost::DestroyMaterialObject(material); }

int tsxFaceCopy(tsxFACE** slot, tsxFACE* face) { return tsxhost::Pool().Copy(slot, face); }

int tsxFaceGetNbrHoles(tsxFACE* face) { return face && face->nbrHoles > 0 ? face->nbrHoles : 0; }

tsxHOLE** tsxFaceGetHoleptrArray(tsxFACE* face) { return face ? face->holes : nullptr; }

// Only live face copies are released; anything else (an object's face) is ignored.
void tsxFaceFree(tsxFACE* face) {
  if (face) tsxhost::Pool().ReleaseCopy(face);
}

void* tsxMalloc(size_t size) { return tsxhost::AllocateBlock(size); }

// Unknown pointers and blocks already freed or taken over are ignored.
void tsxFree(void* block) { tsxhost::FreeBlock(block); }

}  // extern "C"
