// What reading and writing a file hands back, whatever its format: the mesh or the parts
// read, the handles of what entered the scene, the error, the warnings and the files
// read on the file's behalf; and what a write was asked and how it went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tsxhost.hpp"

namespace tsxhost {

// A file read as one object.
struct ImportResult {
  bool ok = false;
  MeshData mesh;                      // valid when ok
  std::vector<ObjObject> objects;     // the `o` statements, in file order
  std::string error;                  // "FILE:LINE: problem", or "FILE: why" when it cannot be read
  std::vector<std::string> warnings;  // for instance a missing or malformed MTL
  // The files read on the file's behalf (its material libraries, the texture maps that
  // exist, a format's buffers and references), resolved, each inside the file's folder.
  // Kept on failure too: an output must not overwrite any of them.
  std::vector<std::string> companions;
};

// A file read as parts.
struct PartsResult {
  bool ok = false;
  std::vector<MeshData> parts;  // valid when ok
  std::string error;            // as ImportResult's
  std::vector<std::string> warnings;
  std::vector<std::string> companions;  // as ImportResult's
};

// A file read into the scene as one object: the handle, or 0 with error set.
struct ObjImport {
  tsxSOBJ obj = 0;
  std::string error;
  std::vector<std::string> warnings;
  std::vector<std::string> companions;  // as ImportResult's
};

// One part of PartRanges: its stretch of the file's arrays.
struct PartStretch {
  int32_t vertexBegin = 0, vertexCount = 0;  // its vertices, in Vertices()
  int32_t uvBegin = 0, uvCount = 0;          // its texture coordinates, in Uvs()
  std::size_t faceBegin = 0, faceEnd = 0;    // its faces
  uint64_t materialList = 0;                 // equal for parts that share one material list
};

// A file's parts kept as stretches of the one mesh it was read into, with no object
// each: for a caller that reads every part but needs the objects of only a few (an
// assembly of many parts). Kept so only when each part uses every vertex and texture
// coordinate of one stretch of the file's and no corner names a normal; part p is then
// exactly the object MakeObject makes, which is what ImportPartFiles would have made.
class PartRanges {
 public:
  struct Mesh;  // the arrays and what cuts a part out of them
  explicit PartRanges(std::unique_ptr<Mesh> mesh);
  ~PartRanges();
  PartRanges(const PartRanges&) = delete;
  PartRanges& operator=(const PartRanges&) = delete;

  std::size_t Count() const;
  const PartStretch& Part(std::size_t p) const;
  const std::string& Name(std::size_t p) const;  // its `o` name, or the file's
  // Face f has the corners FaceStarts()[f] .. FaceStarts()[f + 1] - 1, no holes and the
  // material FaceMaterials()[f] (an index into its part's list). Corner c is on vertex
  // CornerVertices()[c] of Vertices(), and on texture coordinate CornerUvs()[c] of Uvs()
  // (below 0: none; CornerUvs() is nil when no corner has one); corners carry no data.
  const Vec3f* Vertices() const;
  const tsxUV* Uvs() const;
  const int32_t* CornerVertices() const;
  const int32_t* CornerUvs() const;
  const std::size_t* FaceStarts() const;
  const uint16_t* FaceMaterials() const;
  // The vertex transform of every part (a new object's).
  tsxTXMX Transform() const;
  // Part p as an object in the scene, 0 when the host cannot hold it. Throws
  // std::bad_alloc.
  tsxSOBJ MakeObject(std::size_t p);

 private:
  std::unique_ptr<Mesh> mesh_;
};

// A file read into the scene as parts: the parts' handles, or none with error set.
struct PartsImport {
  std::vector<tsxSOBJ> parts;
  // Instead of parts, when the reader was asked to keep ranges and the file allows it.
  std::shared_ptr<PartRanges> ranges;
  std::string error;
  std::vector<std::string> warnings;
  std::vector<std::string> companions;  // as ImportResult's
};
// Adds count parts of one file to the scene in order, part i made by make(i) (0 when the
// host cannot hold it). A file enters whole or not at all: on the first failure, or when
// memory runs out, the parts added so far leave the scene and out->error is
// "where: the host cannot hold this mesh" or "where: out of memory".
void AddFileParts(std::size_t count, const std::function<tsxSOBJ(std::size_t)>& make,
                  const std::string& where, PartsImport* out);

// How a file is written.
struct ExportOptions {
  bool local = false;  // write object-local vertices instead of world space
  // Files the output must not replace (the inputs and every file they read): a write
  // that would, an image beside an OBJ included, is refused and nothing is written.
  std::vector<std::string> keep;
};
struct ExportResult {
  bool ok = false;
  std::string error;
  std::string mtlPath;                // the MTL written beside the OBJ
  std::vector<std::string> warnings;  // what the file could not keep (faces below 3 corners)
};

}  // namespace tsxhost
