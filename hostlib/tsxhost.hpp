// The host side of our host library: what a host program (and a test) does to the
// in-memory scene that the C interface of tsxapi.h serves to plug-ins.
//
// Threads. The library, this side and the C interface alike, may be called from several
// threads at once, each on objects of its own:
// - Any thread may create objects (CreatePolyhedron, CreateLight, tsxGNodeCopy, the file
//   readers), read and change the objects it holds, delete them (tsxSobjDelete), add
//   them to the scene, list the scene (SceneObjects, AllObjects, InScene, Exists), and
//   use the host heap (tsxMalloc, tsxFree, tsxFaceCopy, tsxFaceFree), material objects,
//   the settings and the accounting below. The handle table, the scene list, the heap's
//   ledger, the pool of face copies and the registry of material objects are locked;
//   the call counters are atomics; looking a handle up takes no lock.
// - One object (its arrays, face records, material list, name and placement), one
//   material object and one face copy not yet handed over are used by one thread at a
//   time: two threads must not change the same one, nor one read it while another
//   changes or deletes it. Several threads may read one object that nobody changes.
//   The arrays and records the C interface returns stay valid until their object
//   changes them or is deleted.
// - The scene listener is called on the thread that changed the scene, after the
//   change and without any lock of the library held (it may call back in).
// - ResetScene and SetFaults are for a host or a test between jobs: call them while no
//   other thread uses the library (ResetScene deletes every object).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tsxapi.h"

namespace tsxhost {

// A texture of a material: its image, as a file or as the bytes of an image file
// (embedded in the model), and the texture coordinate channel that samples it.
struct Texture {
  std::string file;                          // absolute path; empty when image is set or none
  std::shared_ptr<const std::string> image;  // the encoded image (PNG, JPEG); nil when none
  std::string mimeType;                      // of image: "image/png", "image/jpeg"
  int uvChannel = 0;                         // 0: the corners' own texture coordinates
  bool Present() const { return !file.empty() || image; }
  // Equal images by content, not by holder.
  bool operator==(const Texture& o) const {
    return file == o.file && mimeType == o.mimeType && uvChannel == o.uvChannel &&
           (image == o.image || (image && o.image && *image == *o.image));
  }
};

enum class AlphaMode : uint8_t {
  kFromOpacity,  // opaque at d = 1, blended below (a source that does not say)
  kOpaque,
  kMask,  // cut at alphaCutoff
  kBlend,
};

// The textures a material may carry, in the metallic-roughness model.
enum TextureSlot : int {
  kBaseColorTexture,
  kMetallicRoughnessTexture,  // metallic in blue, roughness in green
  kNormalTexture,
  kEmissiveTexture,
  kOcclusionTexture,
  kTextureSlots
};

// A material's values. Two materials with equal values are one list entry of an object.
struct Material {
  std::string name;
  float kd[3] = {0.8f, 0.8f, 0.8f};  // diffuse (base) colour
  float ka[3] = {0.0f, 0.0f, 0.0f};  // ambient colour
  float ks[3] = {0.0f, 0.0f, 0.0f};  // specular colour
  float ns = 0.0f;                   // specular exponent
  float d = 1.0f;                    // opacity
  std::string mapKd;                 // diffuse texture file, empty for none
  // Physically based values; the defaults are what a source without them means.
  float metallic = 0.0f;
  float roughness = 1.0f;
  float emission[3] = {0.0f, 0.0f, 0.0f};  // emitted colour
  float emissionStrength = 1.0f;           // multiplies emission
  AlphaMode alphaMode = AlphaMode::kFromOpacity;
  float alphaCutoff = 0.5f;  // for kMask
  float normalScale = 1.0f;  // of the normal texture
  std::array<Texture, kTextureSlots> textures;
  bool operator==(const Material&) const = default;
};

// Per-corner values beyond the host's corner record, listed per corner in face order
// (each face's outer ring, then its holes, corner by corner). Each list is empty when no
// corner has it, else it has one entry per corner.
struct CornerAttributes {
  std::vector<Vec3f> normals;                  // unit vectors; (0, 0, 0): the corner has none
  std::vector<std::vector<tsxUV>> uvChannels;  // texture coordinates of channels 1, 2, ...
                                               // (channel 0 is the corner's uvindex)
  std::vector<std::array<float, 4>> colors;    // linear RGBA; a corner without one is white
  bool empty() const { return normals.empty() && uvChannels.empty() && colors.empty(); }
  bool operator==(const CornerAttributes&) const = default;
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
  std::vector<Vec3f> vertices;  // object-local
  std::vector<tsxUV> uvs;
  std::vector<FaceData> faces;
  std::vector<Material> materials;  // the object's material list
  CornerAttributes attributes;      // what the corners carry beyond their records
};

// A named run of a mesh's faces, as an OBJ `o` statement starts one: the name after it
// and the number of faces before it.
struct ObjObject {
  std::string name;
  std::size_t firstFace = 0;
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
// The corner data of an object made from a mesh with attributes names a record of a
// table the object holds (a table id and a record number). Corner records travel with
// their data unchanged through copies, joins and assemblies, so a joined object's
// corners keep their own attributes; setting faces on an object picks up the tables its
// corners name. A corner whose data names no table of its object has no attributes.
//
// Blending makes the record of a new corner from corners of one object's face and
// weights (summing to 1): normals are blended and normalised, channels and colours
// blended. One blender serves a whole operation (an assembly's contact stage); its
// records live as long as the blender or an object whose corners name them.
class CornerBlender {
 public:
  CornerBlender();
  ~CornerBlender();
  CornerBlender(const CornerBlender&) = delete;
  CornerBlender& operator=(const CornerBlender&) = delete;
  // Sets out's data to a new record blended from corners[0 .. count - 1]; zero data when
  // none of them has attributes.
  void Blend(const tsxCORNER* corners, const double* weights, int count, tsxCORNER& out);

 private:
  struct Table;
  std::shared_ptr<Table> table_;
};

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
// Lets the object's faces go (it keeps none) but not the attribute tables its corners
// named: corners copied from it elsewhere keep their normals, colours and further
// texture coordinates. For a caller done with the faces of an object whose other parts
// it still reads. Nothing changes when the handle is stale or memory runs out.
void DropFaces(tsxSOBJ obj);
bool Exists(tsxSOBJ obj);  // issued and not deleted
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

std::size_t LiveBlocks();  // tsxMalloc blocks not yet freed nor taken over
std::size_t LiveBytes();
std::size_t LiveFaceCopies();  // tsxFaceCopy results that no object took over
std::size_t LiveMaterials();   // material objects created and not destroyed

// ---- fault injection ----------------------------------------------------------------

struct Faults {
  long mallocFailAt = 0;    // the n-th tsxMalloc from now (1-based) returns nil; 0 = never
  long faceCopyFailAt = 0;  // the n-th tsxFaceCopy from now returns faceCopyCode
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
