// The assembly: every junction among any number of parts, joined in one step.
//
// A junction is a pair of faces with the same corner count (3 or more), each enclosing an
// area, whose outer rings coincide in world space by the tolerance (PointTolerance), the
// first ring walked forward and the second backward from some start, exactly as the
// join pairs its two faces. Both faces may come from one part.
//
// The tolerance follows the parts unless the caller sets an accuracy (AutoTolerance);
// an accuracy that would let the ends of a part's finest edge coincide is refused.
// Whatever the tolerance, a weld never merges two vertices of one part that lie apart
// (a junction whose welds would is not joined), so a part's own edges and faces never
// collapse.
//
// Pipeline, each stage a function on one working mesh (below):
//   1. BuildWorkingMesh  every part's vertices in world space, texture coordinates and
//                        faces appended in part order;
//   2. JoinJunctions     finds the junctions, leaves both faces of each out, welds each
//                        pair of ring vertices (one union over all junctions), links the
//                        parts;
//   3. JoinContacts      the contact-region stage (see its comment);
//   4. the writing       groups the linked parts, drops unused vertices and texture
//                        coordinates, builds one object per group and reports its edges.
//
// Fixed order: faces are numbered in the order of the parts given, then in each part's
// face order. Taking the faces in that order, each face not yet paired pairs with the
// first later face not yet paired whose ring coincides with it (tested as the join
// tests its first face against its second). A face that coincides with more than one
// other face is ambiguous, and so is every face it coincides with; ambiguous faces that
// find no partner by this rule are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "contact.hpp"
#include "huge_blocks.hpp"
#include "meshreport.hpp"
#include "runcontext.hpp"
#include "tolerance.hpp"
#include "tsxapi.h"

namespace meldra {

// One part as the assembly reads it: its arrays in its own frame, read only, valid while
// its source lives.
struct PartView {
  bool polyhedron = false;  // anything else is refused (-1003)
  tsxTXMX transform{};      // the vertex transform, local to world
  const Vec3f* vertices = nullptr;
  int32_t vertexCount = 0;
  const tsxUV* uvs = nullptr;
  int32_t uvCount = 0;
  int32_t faceCount = 0;
  // The faces: the host's records (holes allowed) when records is set. Otherwise rings
  // without holes whose corners carry no host data: face f has the corners
  // faceStart[f] .. faceStart[f + 1] - 1 and the material faceMaterial[f], an index into
  // the part's material list; corner c is on vertex cornerVertex[c] and texture
  // coordinate cornerUv[c] (below 0: none; cornerUv nil: no corner has one).
  tsxFACE* const* records = nullptr;
  const int32_t* cornerVertex = nullptr;
  const int32_t* cornerUv = nullptr;
  const std::size_t* faceStart = nullptr;
  const uint16_t* faceMaterial = nullptr;
  // A corner's vertex - vertexBase indexes vertices, its texture coordinate - uvBase
  // uvs: rings of parts that share one numbering.
  int32_t vertexBase = 0, uvBase = 0;
};

// Where an assembly reads its parts: host objects (ObjectParts), or a reader's parts
// that become objects only when asked, so that a file of many parts costs no object
// each. Used by one thread at a time.
class PartSource {
 public:
  virtual ~PartSource() = default;
  virtual int32_t Count() const = 0;
  virtual PartView View(int32_t p) const = 0;
  // Part p as a host object (a polyhedron with the arrays View gives), owned by the
  // source; the writing copies it and reads its materials. 0 when it cannot be made.
  virtual tsxSOBJ Object(int32_t p) = 0;
  // Equal for parts that share one material list (entry k the same material in each);
  // distinct parts' lists are otherwise taken as different.
  virtual uint64_t MaterialList(int32_t p) const { return static_cast<uint64_t>(p); }
  // Called once the parts are joined, before the objects are made: from here on nothing
  // reads the parts' faces, so a source that owns its parts may let their faces go
  // (Object(p) may then give part p without faces). Everything else View and Object
  // give stays. By default nothing is released.
  virtual void FacesDone() {}
};

// A host object as a part (not a polyhedron: polyhedron false, nothing else set).
PartView ObjectView(tsxSOBJ obj);

// Host objects as parts, in order.
class ObjectParts final : public PartSource {
 public:
  explicit ObjectParts(const std::vector<tsxSOBJ>& objects) : objects_(objects) {}
  int32_t Count() const override { return static_cast<int32_t>(objects_.size()); }
  PartView View(int32_t p) const override {
    return ObjectView(objects_[static_cast<std::size_t>(p)]);
  }
  tsxSOBJ Object(int32_t p) override { return objects_[static_cast<std::size_t>(p)]; }

 private:
  const std::vector<tsxSOBJ>& objects_;
};

// The world-space record of all parts, kept flat (no vector per face), that the stages
// share. Indices are 32-bit; a mesh beyond that range is refused with -2.
struct WorkingMesh {
  // The parts in the order given. Part p's vertices are vertices[partVertexStart[p] ..
  // partVertexStart[p + 1]), its texture coordinates uvs[partUvStart[p] ..
  // partUvStart[p + 1]), in the part's own order. Entries past the last start were
  // added by a stage.
  std::vector<int32_t> partVertexStart;  // part count + 1 entries
  std::vector<int32_t> partUvStart;      // part count + 1 entries

  hugeblocks::Vector<Vec3f> vertices;  // world space, through each part's ObjectFrame
  hugeblocks::Vector<tsxUV> uvs;       // copied unchanged

  // Face f has the rings faceRingStart[f] .. faceRingStart[f + 1] - 1: the first is its
  // outer ring, the others its holes. Ring r has the corners ringCornerStart[r] ..
  // ringCornerStart[r + 1] - 1, in ring order.
  hugeblocks::Vector<uint32_t> faceRingStart;    // face count + 1 entries
  hugeblocks::Vector<uint32_t> ringCornerStart;  // ring count + 1 entries
  // vindex into vertices, uvindex into uvs (below 0: none).
  hugeblocks::Vector<MeshCorner> corners;
  // The host data of corner c, carried unchanged: cornerData[c], or zero for every corner
  // while it is empty (most meshes carry none; it is filled once a corner with some comes).
  hugeblocks::Vector<CornerData> cornerData;
  hugeblocks::Vector<int32_t> facePart;       // the part the face came from
  hugeblocks::Vector<uint16_t> faceMaterial;  // index into facePart's material list

  // Parts joined to one another (by a junction or a contact): the result objects are
  // the groups these pairs connect, each named after its first part.
  std::vector<std::pair<int32_t, int32_t>> links;

  // The host data of corners a stage adds (contact.hpp); may be empty.
  CornerBlend blend;

  int32_t FaceCount() const { return static_cast<int32_t>(faceRingStart.size()) - 1; }
  int32_t PartCount() const { return static_cast<int32_t>(partVertexStart.size()) - 1; }
  // Corner range of face f's outer ring.
  uint32_t OuterBegin(int32_t f) const { return ringCornerStart[faceRingStart[f]]; }
  uint32_t OuterEnd(int32_t f) const { return ringCornerStart[faceRingStart[f] + 1]; }
  // The host's record of corner c, its data included.
  tsxCORNER Corner(uint32_t c) const {
    tsxCORNER r{corners[c].vindex, corners[c].uvindex, {}};
    if (!cornerData.empty()) std::memcpy(r.data, cornerData[c].bytes, sizeof r.data);
    return r;
  }

  // A face is added ring by ring, the outer ring first, then ended.
  // Appends a ring of count host corners (none when count < 0).
  void AddRing(const tsxCORNER* ring, int32_t count);
  // Appends ring r of mesh from, as it is there.
  void AddRingOf(const WorkingMesh& from, uint32_t r);
  // Ends the face of the rings added since the last: it came from part, with material.
  void EndFace(int32_t part, uint16_t material);
  // Appends a face: the outer ring, then each hole, given as corner ranges.
  void AddFace(int32_t part, uint16_t material, const tsxCORNER* outer, int32_t outerCount,
               const tsxHOLE* const* holes, int32_t holeCount);
  // Appends a face of one ring whose corners carry no data: corner k on vertex
  // vertices[k] and texture coordinate uvs[k] (uvs nil: none).
  void AddFace(int32_t part, uint16_t material, const int32_t* vertices, const int32_t* uvs,
               int32_t count);

 private:
  // Before corners are added: once one has data, every corner keeps its own.
  void StartData(bool hasData);
};

// How to assemble.
struct AssembleOptions {
  // Absent: the tolerance follows the parts (AutoTolerance, a distance in world units).
  // Present: the "Accuracy :" value, compared by the join's thousandths rule.
  std::optional<double> accuracy;
  // The host data of the corners a contact adds (contact.hpp); may be empty.
  CornerBlend blend;
  // The host's first version number: below 410 material objects are never released.
  // Absent: the host's own (tsxGetTsVersionNbrs).
  std::optional<int16_t> hostVersion;
};

// Assemble's code for an accuracy too coarse for the parts (TooCoarse). No message is
// shown: the caller words it from the report's tolerance and scale.
constexpr int32_t kErrToleranceTooCoarse = -1200;
// Assemble's code for an accuracy whose thousandths leave the int32 range: the class
// library's conversion error, shown as an error message.
constexpr int32_t kErrAccuracyConversion = -1201;

// What an assembly did, for the report of every caller.
struct AssemblyReport {
  int32_t parts = 0;
  bool automaticTolerance = true;  // the tolerance followed the parts
  double tolerance = 0;            // the distance (automatic) or the accuracy used
  PartsScale scale;                // the parts' magnitude and finest edge
  int32_t junctions = 0;           // face pairs left out and welded
  int32_t weldedVertices = 0;      // vertices the welds removed (one per union that merged)
  int32_t ambiguousFaces = 0;      // faces that coincide with more than one other, and those
  int32_t contacts = 0;            // contact regions joined (the contact stage)
  struct Object {
    tsxSOBJ handle = 0;     // the new object (outside the scene until AddToScene)
    int32_t firstPart = 0;  // index of the part it is named after
    int32_t partCount = 0;
    int32_t vertices = 0, uvs = 0, faces = 0;
    EdgeReport edges;
  };
  std::vector<Object> objects;  // in the order of their first parts
};

// The result objects until they enter the scene: whatever stops an assembly, or a
// caller that never adds them, leaves no object behind.
class AssembledObjects {
 public:
  AssembledObjects() = default;
  ~AssembledObjects();
  AssembledObjects(AssembledObjects&& other) noexcept : handles_(std::move(other.handles_)) {}
  AssembledObjects& operator=(AssembledObjects&& other) noexcept;
  AssembledObjects(const AssembledObjects&) = delete;
  AssembledObjects& operator=(const AssembledObjects&) = delete;

  void Hold(tsxSOBJ obj) { handles_.push_back(obj); }
  const std::vector<tsxSOBJ>& Handles() const { return handles_; }
  // Adds every object to the scene, in order; they are the scene's from then on.
  void AddToScene();

 private:
  std::vector<tsxSOBJ> handles_;
};

// What Assemble made.
struct Assembly {
  // 0: done (report filled; objects as below). kErrToleranceTooCoarse (nothing shown):
  // options.accuracy is too coarse for the parts. kErrAccuracyConversion: the accuracy
  // itself is beyond thousandths (shown). Otherwise the code that was reported: -1003 a
  // part that is no polyhedron, -1009 a zero scale factor of a group's first part, -1010
  // no copy could be made, -1100 abort, -2 no memory, a host code of tsxFaceCopy; no
  // object is left behind.
  int32_t code = 0;
  AssemblyReport report;
  // With code 0 and at least one junction or contact: the result objects (one per group
  // of linked parts, parts without a junction copied as objects of their own), outside
  // the scene until objects.AddToScene(). With none nothing is built and
  // report.junctions and report.contacts are 0.
  AssembledObjects objects;
};

// Assembles the parts, which are only read. Progress, abort and messages go through ctx
// (a countdown from one step per vertex and four per face, ended however the run ends).
// Every corner keeps its host data (a junction welds positions only); options.blend
// makes the data of the corners the contact stage adds. Runs on several threads at once
// with a context and parts of its own each.
Assembly Assemble(const std::vector<tsxSOBJ>& parts, const AssembleOptions& options,
                  RunContext& ctx);
// The same over any source of parts (read only, but for the objects it makes).
Assembly Assemble(PartSource& parts, const AssembleOptions& options, RunContext& ctx);

// ---- the stages, for Assemble and for tests -------------------------------------------
// Each ticks ctx and reports to it; after a false return its LastError is the code.

// Stage 1. Fills mesh from the parts (each a polyhedron). False after reporting (-2,
// -1100, tsxERR_BAD_INPUT for a corner index outside its part).
bool BuildWorkingMesh(const PartSource& parts, WorkingMesh& mesh, RunContext& ctx);

// The parts' magnitude and finest edge, from the working mesh.
PartsScale MeasureParts(const WorkingMesh& mesh);

// Stage 2. Sets junctions, weldedVertices and ambiguousFaces. Leaves both faces of each
// junction out of the face arrays (the others keep their order), replaces every corner
// on a welded vertex by the vertex it was welded onto (the lowest index of its union:
// the earliest part's), and appends a link per junction. A coincident pair whose welds
// would merge two vertices of one part that lie apart is no junction (its faces stay).
// Welded-away vertices stay in the vertex array, unused. False after reporting (-2,
// -1100).
bool JoinJunctions(WorkingMesh& mesh, const PointTolerance& tolerance, AssemblyReport& report,
                   RunContext& ctx);

// Stage 3, the place for contact regions: runs after the welding and before the writing.
// It may append vertices (world space) and texture coordinates, and replace faces
// (rewrite the face arrays; a new or cut face names its part, its source face or -1,
// and its material in that part's list), and it appends a link for each pair of parts
// it joins and counts report.contacts. It must not renumber existing vertices or
// texture coordinates. The writing recomputes everything else: which vertices and
// texture coordinates are used, the groups, the objects' materials, counts and edges.
// Two vertices used by one part are welded only where they are the very same point.
// False after reporting.
bool JoinContacts(WorkingMesh& mesh, const PointTolerance& tolerance, AssemblyReport& report,
                  RunContext& ctx);

}  // namespace meldra
