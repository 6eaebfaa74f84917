// The host side of our host library: what a host program (and a test) does to the
// in-memory scene that the C interface of tsxapi.h serves to plug-ins.
//
// Everything here runs on the one user-interface thread, like the C interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tsxapi.h"

namespace tsxhost {

// A material's values. Two materials with equal values are one list entry of an object.
struct Material {
  std::string name;
  float kd[3] = {0.8f, 0.8f, 0.8f};  // diffuse colour
  float ka[3] = {0.0f, 0.0f, 0.0f};  // ambient colour
  float ks[3] = {0.0f, 0.0f, 0.0f};  // specular colour
  float ns = 0.0f;                   // specular exponent
  float d = 1.0f;                    // opacity
  std::string mapKd;                 // diffuse texture file, empty for none
  bool operator==(const Material&) const = default;
};

// One face as plain data: corners in ring order, holes, material list index.
struct FaceData {
  std::vector<tsxCORNER> corners;
  std::vector<std::vector<tsxCORNER>> holes;
  uint16_t material = 0;
  bool operator==(const FaceData&) const;
};

// One polyhedron as plain data, in the host's orders.
struct MeshData {
  std::string name;
  std::vector<Vec3f> vertices;       // object-local
  std::vector<tsxUV> uvs;
  std::vector<FaceData> faces;
  std::vector<Material> materials;   // the object's material list
};

// Placement of an object: scale, then rotation in degrees about x, then y, then z
// (right-handed), then translation. The axes position is the translation.
struct Placement {
  Vec3f scale{1.0f, 1.0f, 1.0f};
  Vec3f rotationDegrees{0.0f, 0.0f, 0.0f};
  Vec3f translation{0.0f, 0.0f, 0.0f};
};
tsxTXMX MakeTransform(const Placement& placement);

// ---- objects ------------------------------------------------------------------------

// New polyhedron from data (identity transform, axes at the origin); in the scene
// unless addToScene is false. Returns its handle.
tsxSOBJ CreatePolyhedron(const MeshData& mesh, bool addToScene = true);
// New object of another kind (a light): not suitable for a join.
tsxSOBJ CreateLight(bool addToScene = true);
// The object's mesh as data (empty when the handle is stale or not a polyhedron).
MeshData ReadMesh(tsxSOBJ obj);
// The object's material list alone, without copying its faces (empty when the handle
// is stale or not a polyhedron).
std::vector<Material> ReadMaterials(tsxSOBJ obj);
void SetPlacement(tsxSOBJ obj, const Placement& placement);
void SetTransform(tsxSOBJ obj, const tsxTXMX& transform, Vec3f axesPosition);
std::string ObjectName(tsxSOBJ obj);
void SetObjectName(tsxSOBJ obj, const std::string& name);
bool Exists(tsxSOBJ obj);   // issued and not deleted
bool InScene(tsxSOBJ obj);
// Objects in the scene in the order they entered it.
std::vector<tsxSOBJ> SceneObjects();
// Every live object, in the scene or not, in handle order.
std::vector<tsxSOBJ> AllObjects();
// Deletes every object and restores every setting below to its default, clears the
// scene listener (without calling it) and the faults; handles keep counting, so old
// handles stay stale; the allocation accounting keeps counting (a leak stays visible).
void ResetScene();
// Called after every change of the scene's object set (add or delete).
void SetSceneListener(std::function<void()> listener);

// ---- host settings ------------------------------------------------------------------

void SetSelection(tsxSOBJ obj);                    // 0 = nothing selected
void SetVersion(int16_t first, int16_t second);    // default 410, 0
void SetMainViewHwnd(tsxHWND window);              // default 0
void SetActiveMaterial(const Material& material);  // default: Material{"active"}

// ---- accounting ---------------------------------------------------------------------

std::size_t LiveBlocks();      // tsxMalloc blocks not yet freed nor taken over
std::size_t LiveBytes();
std::size_t LiveFaceCopies();  // tsxFaceCopy results that no object took over
std::size_t LiveMaterials();   // material objects created and not destroyed

// ---- fault injection ----------------------------------------------------------------

struct Faults {
  long mallocFailAt = 0;        // the n-th tsxMalloc from now (1-based) returns nil; 0 = never
  long faceCopyFailAt = 0;      // the n-th tsxFaceCopy from now returns faceCopyCode
  int faceCopyCode = tsxERR_GENERAL;
  bool nodeCopyYieldsNothing = false;  // tsxGNodeCopy writes no handle
  bool getMaterialFails = false;       // tsxPolyhGetMaterial returns 0
};
// Replaces the faults and restarts their call counters.
void SetFaults(const Faults& faults);
// Calls made since the last SetFaults (or ResetScene).
long MallocCalls();
long FaceCopyCalls();

}  // namespace tsxhost
