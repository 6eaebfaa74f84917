// The assembly: all parts in one world-space working mesh, every junction found by
// hashing ring corners into a grid, one union of all welds, one object per group of
// linked parts.
#include "assembly.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <unordered_map>

#include "convert.hpp"
#include "errors.hpp"
#include "hostmemory.hpp"
#include "materials.hpp"
#include "progress.hpp"
#include "ring_area.hpp"
#include "pointgrid.hpp"
#include "search.hpp"
#include "toolstate.hpp"
#include "unionfind.hpp"

namespace meldra {
namespace {

constexpr int32_t kPolyhedronType = 201;
constexpr int32_t kChunk = 4096;  // units of work between two ticks
constexpr const char* kCaptionRead = "Reading parts...";
constexpr const char* kCaptionSearch = "Searching junctions...";
constexpr const char* kCaptionWeld = "Welding junctions...";
constexpr const char* kCaptionWrite = "Making objects...";
constexpr const char* kCaptionDone = "Assembly done!";

// One tick per chunk of units, deducting the chunk: one per loop.
ChunkTicks Chunks(RunContext& ctx, const char* caption) {
  return ChunkTicks(ctx, kChunk, kChunk, caption);
}

bool Stage(RunContext& ctx, const char* caption) {
  ctx.Tick(0, caption, 1);
  return ctx.LastError() == 0;
}

bool FitsIndex(std::size_t n) {
  return n < static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
}

// The junctions' welds, one union over all, that never put two vertices of one part
// lying apart into one union: each union's members form a ring (next_), so a junction's
// welds are checked against every member before they are made.
class PartWelds {
 public:
  explicit PartWelds(const WorkingMesh& m)
      : m_(m), union_(m.vertices.size()), next_(m.vertices.size()) {
    std::iota(next_.begin(), next_.end(), 0);
  }
  int32_t Find(int32_t v) { return union_.Find(v); }

  // Welds each pair (a, b), or none of them when that would merge two vertices of one
  // part that are not the very same point. welded counts the unions that merged.
  bool Take(const std::vector<std::pair<int32_t, int32_t>>& pairs, int32_t& welded) {
    roots_.clear();
    for (const auto& [a, b] : pairs) {
      const int32_t ra = union_.Find(a), rb = union_.Find(b);
      if (ra != rb) roots_.push_back(ra), roots_.push_back(rb);
    }
    if (roots_.empty()) return true;
    std::sort(roots_.begin(), roots_.end());
    roots_.erase(std::unique(roots_.begin(), roots_.end()), roots_.end());
    // The unions these welds would make, over the roots they touch.
    local_.Reset(roots_.size());
    auto index = [&](int32_t root) {
      return static_cast<int32_t>(std::lower_bound(roots_.begin(), roots_.end(), root) -
                                  roots_.begin());
    };
    for (const auto& [a, b] : pairs) local_.Unite(index(union_.Find(a)), index(union_.Find(b)));
    // Every member of every touched union, by (new union, part): one part's members
    // of one union must be one point.
    members_.clear();
    for (std::size_t i = 0; i < roots_.size(); ++i) {
      const int32_t group = local_.Find(static_cast<int32_t>(i));
      int32_t v = roots_[i];
      do {
        members_.push_back({group, PartOf(v), v});
        v = next_[v];
      } while (v != roots_[i]);
    }
    std::sort(members_.begin(), members_.end(), [](const Member& x, const Member& y) {
      return x.group != y.group ? x.group < y.group : x.part < y.part;
    });
    for (std::size_t i = 1; i < members_.size(); ++i) {
      const Member &p = members_[i - 1], &q = members_[i];
      if (p.group != q.group || p.part != q.part) continue;
      const Vec3f &u = m_.vertices[p.vertex], &w = m_.vertices[q.vertex];
      if (!(u.x == w.x && u.y == w.y && u.z == w.z)) return false;
    }
    for (const auto& [a, b] : pairs) {
      const int32_t ra = union_.Find(a), rb = union_.Find(b);
      if (!union_.Unite(ra, rb)) continue;
      std::swap(next_[ra], next_[rb]);  // the two member rings become one
      ++welded;
    }
    return true;
  }

 private:
  struct Member {
    int32_t group, part, vertex;
  };
  // Vertices of a part are one range; those a stage added belong to none.
  int32_t PartOf(int32_t v) const {
    const auto& s = m_.partVertexStart;
    return static_cast<int32_t>(std::upper_bound(s.begin(), s.end(), v) - s.begin()) - 1;
  }

  const WorkingMesh& m_;
  UnionFind union_;
  hugeblocks::Vector<int32_t> next_;
  std::vector<int32_t> roots_;
  UnionFind local_;  // over the indices of roots_
  std::vector<Member> members_;
};

// The tolerance's rule for two points, with most points farther than radius (which
// bounds every distance the rule accepts) turned away first by their square distance.
bool Within(const Vec3f& p, const Vec3f& q, double radius, const PointTolerance& tolerance) {
  const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
  return dx * dx + dy * dy + dz * dz <= radius * radius && tolerance.Coincide(p, q);
}

bool HasArea(const WorkingMesh& m, int32_t f) {
  const tsxCORNER* ring = &m.corners[m.OuterBegin(f)];
  return meldra_ring::EnclosesArea(m.OuterEnd(f) - m.OuterBegin(f),
                                   [&](int64_t k) { return m.vertices[ring[k].vindex]; });
}

// A coincident face pair, tested as the join tests its first face against its second.
struct Coincidence {
  int32_t first, second, start;
};

// Every coincident pair (first < second), in the fixed order: by first, then second.
bool FindCoincidences(const WorkingMesh& m, const PointTolerance& tolerance,
                      std::vector<Coincidence>& found, RunContext& ctx) {
  if (!tolerance.Any()) return true;  // nothing coincides
  const double radius = LookRadius(tolerance);
  const int32_t faces = m.FaceCount();
  const std::size_t vertexCount = m.vertices.size();

  // Faces of every vertex at a corner of an outer ring that can pair.
  auto ringSize = [&](int32_t f) { return static_cast<int32_t>(m.OuterEnd(f) - m.OuterBegin(f)); };
  hugeblocks::Vector<uint32_t> faceStart(vertexCount + 1, 0);
  for (int32_t f = 0; f < faces; ++f)
    if (ringSize(f) >= kMinRingCorners)
      for (uint32_t c = m.OuterBegin(f); c < m.OuterEnd(f); ++c)
        ++faceStart[m.corners[c].vindex + 1];
  for (std::size_t v = 0; v < vertexCount; ++v) faceStart[v + 1] += faceStart[v];
  hugeblocks::Vector<int32_t> faceList(faceStart[vertexCount]);
  {
    hugeblocks::Vector<uint32_t> fill(faceStart.begin(), faceStart.end() - 1);
    for (int32_t f = 0; f < faces; ++f)
      if (ringSize(f) >= kMinRingCorners)
        for (uint32_t c = m.OuterBegin(f); c < m.OuterEnd(f); ++c)
          faceList[fill[m.corners[c].vindex]++] = f;
  }
  std::vector<int32_t> members;
  for (std::size_t v = 0; v < vertexCount; ++v)
    if (faceStart[v + 1] > faceStart[v]) members.push_back(static_cast<int32_t>(v));
  // A cell eight times the radius: a look touches one or two cells an axis.
  PointGrid grid(8.0 * radius);
  grid.Build(members.data(), members.size(), [&](int32_t v) { return m.vertices[v]; });
  members = std::vector<int32_t>();

  // Ring centres: corners that pair within the radius have centres within it too, so
  // one comparison turns away most faces that merely share a corner.
  hugeblocks::Vector<Vec3f> centre(static_cast<std::size_t>(faces));
  for (int32_t f = 0; f < faces; ++f) {
    double sum[3] = {0, 0, 0};
    for (uint32_t c = m.OuterBegin(f); c < m.OuterEnd(f); ++c) {
      const Vec3f& p = m.vertices[m.corners[c].vindex];
      sum[0] += p.x;
      sum[1] += p.y;
      sum[2] += p.z;
    }
    const double n = std::max(1, ringSize(f));
    centre[f] = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                 static_cast<float>(sum[2] / n)};
  }
  auto centresMeet = [&](int32_t a, int32_t b) {
    const Vec3f &p = centre[a], &q = centre[b];
    const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
    const double reach =
        radius * (1.0 + 1e-5) + 1e-6 * (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z));
    // A centre that is no number decides nothing.
    return !(dx * dx + dy * dy + dz * dz > reach * reach);
  };

  std::vector<int32_t> candidates;
  ChunkTicks ticks = Chunks(ctx, kCaptionSearch);
  for (int32_t a = 0; a < faces; ++a) {
    if (!ticks.Step()) return false;
    const int32_t n = ringSize(a);
    if (n < kMinRingCorners) continue;
    const tsxCORNER* ringA = &m.corners[m.OuterBegin(a)];
    candidates.clear();
    const Vec3f& anchor = m.vertices[ringA[0].vindex];
    grid.ForNear(anchor, radius, [&](int32_t v) {
      if (!Within(anchor, m.vertices[v], radius, tolerance)) return;
      for (uint32_t i = faceStart[v]; i < faceStart[v + 1]; ++i) {
        const int32_t b = faceList[i];
        if (b > a && ringSize(b) == n && centresMeet(a, b)) candidates.push_back(b);
      }
    });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (int32_t b : candidates) {
      const tsxCORNER* ringB = &m.corners[m.OuterBegin(b)];
      const int32_t start = RingStart(
          n, [&](int32_t k) { return m.vertices[ringA[k].vindex]; },
          [&](int32_t k) { return m.vertices[ringB[k].vindex]; },
          [&](const Vec3f& p, const Vec3f& q) { return Within(p, q, radius, tolerance); });
      // Faces without area (a line of corners) join nothing, here or in a contact.
      if (start >= 0 && HasArea(m, a) && HasArea(m, b)) found.push_back({a, b, start});
    }
  }
  return true;
}

// Keeps the faces whose flag is clear, in order.
void DropFaces(WorkingMesh& m, const std::vector<uint8_t>& drop) {
  const int32_t faces = m.FaceCount();
  uint32_t ringOut = 0, cornerOut = 0;
  int32_t faceOut = 0;
  for (int32_t f = 0; f < faces; ++f) {
    const uint32_t r0 = m.faceRingStart[f], r1 = m.faceRingStart[f + 1];
    if (drop[f]) continue;
    m.faceRingStart[faceOut] = ringOut;
    m.facePart[faceOut] = m.facePart[f];
    m.faceSource[faceOut] = m.faceSource[f];
    m.faceMaterial[faceOut] = m.faceMaterial[f];
    for (uint32_t r = r0; r < r1; ++r) {
      const uint32_t c0 = m.ringCornerStart[r], c1 = m.ringCornerStart[r + 1];
      m.ringCornerStart[ringOut++] = cornerOut;
      std::memmove(&m.corners[cornerOut], &m.corners[c0], (c1 - c0) * sizeof(tsxCORNER));
      cornerOut += c1 - c0;
    }
    ++faceOut;
  }
  m.faceRingStart.resize(faceOut + 1);
  m.faceRingStart[faceOut] = ringOut;
  m.ringCornerStart.resize(ringOut + 1);
  m.ringCornerStart[ringOut] = cornerOut;
  m.corners.resize(cornerOut);
  m.facePart.resize(faceOut);
  m.faceSource.resize(faceOut);
  m.faceMaterial.resize(faceOut);
}

// ---- writing --------------------------------------------------------------------------

// The faces, vertices and texture coordinates of one group of parts, renumbered.
struct GroupPlan {
  std::vector<int32_t> parts;          // ascending
  std::vector<int32_t> faces;          // working faces, in order
  std::vector<int32_t> vertices, uvs;  // working indices, ascending
};

// Collects the used entries of one kind: those of the group's parts' ranges in order,
// then any a stage added, ascending. mark[i] == stamp marks a used entry.
void CollectUsed(const std::vector<int32_t>& parts, const std::vector<int32_t>& partStart,
                 const hugeblocks::Vector<int32_t>& mark, int32_t stamp,
                 const std::vector<int32_t>& added, std::vector<int32_t>& out) {
  for (int32_t p : parts)
    for (int32_t i = partStart[p]; i < partStart[p + 1]; ++i)
      if (mark[i] == stamp) out.push_back(i);
  for (int32_t i : added)
    if (mark[i] == stamp) out.push_back(i);
}

// Builds one object from a group, held in objects: a copy of its first part (name,
// placement, material list) given the group's vertices in that part's frame, its texture
// coordinates and faces, every face painted with its own material. 0 after reporting.
tsxSOBJ BuildObject(const WorkingMesh& m, const GroupPlan& g,
                    hugeblocks::Vector<int32_t>& vertexMap, hugeblocks::Vector<int32_t>& uvMap,
                    AssembledObjects& objects, int16_t hostVersion, RunContext& ctx) {
  const int32_t first = g.parts.front();
  tsxSOBJ obj = 0;
  tsxGNodeCopy(m.parts[first], &obj);
  if (obj == 0) {
    ctx.Report(kErrNoThirdObject);
    return 0;
  }
  objects.Hold(obj);  // from here on, a stop deletes it with the others
  // The copy's own faces go at once, before the new ones are made beside them.
  {
    FaceCopies none;
    if (!none.Allocate(0)) {
      ctx.Report(kErrNoMemory);
      return 0;
    }
    tsxPolyhSetFaces(obj, 0, none.Release());
  }

  // Vertices: the first part's own stay bit for bit, the others are carried into its frame.
  HostBlock vertices;
  if (!vertices.Allocate(g.vertices.size() * sizeof(Vec3f))) {
    ctx.Report(kErrNoMemory);
    return 0;
  }
  {
    const Vec3f* own = tsxPolyhGetVxArray(m.parts[first]);
    const ObjectFrame frame(m.parts[first]);
    Vec3f* out = vertices.As<Vec3f>();
    int32_t k = 0;
    ChunkTicks ticks = Chunks(ctx, kCaptionWrite);
    for (int32_t v : g.vertices) {
      vertexMap[v] = k;
      if (v >= m.partVertexStart[first] && v < m.partVertexStart[first + 1]) {
        out[k] = own[v - m.partVertexStart[first]];
      } else if (!frame.WorldToLocal(m.vertices[v], out[k], ctx)) {
        return 0;
      }
      ++k;
      if (!ticks.Step()) return 0;
    }
  }
  HostBlock uvs;
  if (!uvs.Allocate(g.uvs.size() * sizeof(tsxUV))) {
    ctx.Report(kErrNoMemory);
    return 0;
  }
  for (std::size_t k = 0; k < g.uvs.size(); ++k) {
    uvMap[g.uvs[k]] = static_cast<int32_t>(k);
    uvs.As<tsxUV>()[k] = m.uvs[g.uvs[k]];
  }

  FaceCopies faces;
  if (!faces.Allocate(g.faces.size())) {
    ctx.Report(kErrNoMemory);
    return 0;
  }
  std::vector<tsxCORNER> corners;
  std::vector<tsxHOLE> holes;
  std::vector<tsxHOLE*> holePointers;
  ChunkTicks faceTicks = Chunks(ctx, kCaptionWrite);
  auto renumber = [&](tsxCORNER c) {
    c.vindex = vertexMap[c.vindex];
    if (c.uvindex >= 0) c.uvindex = uvMap[c.uvindex];
    return c;
  };
  for (std::size_t i = 0; i < g.faces.size(); ++i) {
    const int32_t f = g.faces[i];
    const uint32_t r0 = m.faceRingStart[f], r1 = m.faceRingStart[f + 1];
    corners.clear();
    for (uint32_t c = m.ringCornerStart[r0]; c < m.ringCornerStart[r1]; ++c)
      corners.push_back(renumber(m.corners[c]));
    holes.clear();
    holePointers.clear();
    for (uint32_t r = r0 + 1; r < r1; ++r)
      holes.push_back({static_cast<int16_t>(m.ringCornerStart[r + 1] - m.ringCornerStart[r]),
                       corners.data() + (m.ringCornerStart[r] - m.ringCornerStart[r0])});
    for (tsxHOLE& h : holes) holePointers.push_back(&h);
    tsxFACE face{};
    face.nbrCorners = static_cast<int16_t>(m.ringCornerStart[r0 + 1] - m.ringCornerStart[r0]);
    face.corners = corners.data();
    face.nbrHoles = static_cast<int32_t>(holes.size());
    face.holes = holePointers.data();
    face.materialIndex = m.facePart[f] == first ? m.faceMaterial[f] : 0;
    if (const int code = faces.Append(&face); code != 0) {
      ctx.Report(code);
      return 0;
    }
    if (!faceTicks.Step()) return 0;
  }

  tsxPolyhSetVxs(obj, static_cast<int>(g.vertices.size()), vertices.Release<Vec3f>());
  tsxPolyhSetUVArray(obj, static_cast<int>(g.uvs.size()), uvs.Release<tsxUV>());
  tsxPolyhSetFaces(obj, static_cast<int>(g.faces.size()), faces.Release());
  tsxPolyhComputeFaceAdjacency(obj);
  tsxPolyhMarkTopologyChange(obj);
  tsxPolyhMarkGeomChange(obj);
  tsxPolyhInitializeMaterials(obj);

  // The other parts' faces: each source material is painted once through the host, and
  // the entry it got is given to the other faces of that material.
  {
    WorkingMaterial working(hostVersion);
    std::unordered_map<uint64_t, uint16_t> entryOf;
    tsxFACE** placed = tsxPolyhGetFaceptrArray(obj);
    for (std::size_t i = 0; i < g.faces.size(); ++i) {
      const int32_t f = g.faces[i];
      const int32_t part = m.facePart[f];
      if (part == first) continue;
      const uint64_t key = static_cast<uint64_t>(part) << 16 | m.faceMaterial[f];
      const auto it = entryOf.find(key);
      if (it != entryOf.end()) {
        placed[i]->materialIndex = it->second;
        continue;
      }
      working.Load(m.parts[part], m.faceMaterial[f]);
      tsxPolyhPaintFace(obj, static_cast<int>(i), working.Get(), 0);
      entryOf.emplace(key, placed[i]->materialIndex);
    }
  }
  tsxPolyhMarkMaterialChange(obj);
  return obj;
}

bool WriteObjects(const WorkingMesh& m, AssemblyReport& report, AssembledObjects& objects,
                  int16_t hostVersion, RunContext& ctx) {
  const int32_t partCount = m.PartCount();
  UnionFind groups(static_cast<std::size_t>(partCount));
  for (const auto& [a, b] : m.links) groups.Unite(a, b);
  std::vector<GroupPlan> plans;
  std::vector<int32_t> planOf(static_cast<std::size_t>(partCount), -1);
  for (int32_t p = 0; p < partCount; ++p) {
    const int32_t root = groups.Find(p);
    if (planOf[root] < 0) {
      planOf[root] = static_cast<int32_t>(plans.size());
      plans.emplace_back();
    }
    planOf[p] = planOf[root];
    plans[planOf[p]].parts.push_back(p);
  }
  for (int32_t f = 0; f < m.FaceCount(); ++f) plans[planOf[m.facePart[f]]].faces.push_back(f);

  // Entries added by a stage, for the groups that use them.
  std::vector<int32_t> addedVertices, addedUvs;
  for (std::size_t v = m.partVertexStart.back(); v < m.vertices.size(); ++v)
    addedVertices.push_back(static_cast<int32_t>(v));
  for (std::size_t t = m.partUvStart.back(); t < m.uvs.size(); ++t)
    addedUvs.push_back(static_cast<int32_t>(t));

  hugeblocks::Vector<int32_t> vertexMark(m.vertices.size(), -1), uvMark(m.uvs.size(), -1);
  hugeblocks::Vector<int32_t> vertexMap(m.vertices.size(), -1), uvMap(m.uvs.size(), -1);
  for (int32_t g = 0; g < static_cast<int32_t>(plans.size()); ++g) {
    GroupPlan& plan = plans[g];
    for (int32_t f : plan.faces)
      for (uint32_t c = m.ringCornerStart[m.faceRingStart[f]];
           c < m.ringCornerStart[m.faceRingStart[f + 1]]; ++c) {
        vertexMark[m.corners[c].vindex] = g;
        if (m.corners[c].uvindex >= 0) uvMark[m.corners[c].uvindex] = g;
      }
    CollectUsed(plan.parts, m.partVertexStart, vertexMark, g, addedVertices, plan.vertices);
    CollectUsed(plan.parts, m.partUvStart, uvMark, g, addedUvs, plan.uvs);
    const tsxSOBJ obj = BuildObject(m, plan, vertexMap, uvMap, objects, hostVersion, ctx);
    if (obj == 0) return false;
    AssemblyReport::Object r;
    r.handle = obj;
    r.firstPart = plan.parts.front();
    r.partCount = static_cast<int32_t>(plan.parts.size());
    r.vertices = static_cast<int32_t>(plan.vertices.size());
    r.uvs = static_cast<int32_t>(plan.uvs.size());
    r.faces = static_cast<int32_t>(plan.faces.size());
    r.edges = CountEdges(obj);
    report.objects.push_back(r);
    plan = GroupPlan();  // its lists are not needed any more
  }
  return true;
}

int32_t Run(const std::vector<tsxSOBJ>& parts, const AssembleOptions& options,
            AssemblyReport& report, AssembledObjects& objects, RunContext& ctx) {
  report = AssemblyReport();
  report.parts = static_cast<int32_t>(parts.size());
  for (tsxSOBJ p : parts)
    if ((tsxSobjGetType(p) & 0xFF) != kPolyhedronType) {
      ctx.Report(kErrFirstNotSuitable);
      return ctx.LastError();
    }
  int64_t vertices = 0, faces = 0;
  for (tsxSOBJ p : parts) {
    vertices += tsxPolyhGetNbrVxs(p);
    faces += tsxPolyhGetNbrFaces(p);
  }
  // A step per face for reading, searching and welding, then per vertex and face made.
  ctx.StartSteps(vertices + 4 * faces);

  WorkingMesh mesh;
  if (!BuildWorkingMesh(parts, mesh, ctx)) return ctx.LastError();
  mesh.blend = options.blend;
  report.scale = MeasureParts(mesh);
  const PointTolerance tolerance = options.accuracy ? PointTolerance::Thousandths(*options.accuracy)
                                                    : AutoTolerance(report.scale);
  report.automaticTolerance = !options.accuracy;
  report.tolerance = tolerance.Value();
  if (options.accuracy && TooCoarse(tolerance, report.scale)) return kErrToleranceTooCoarse;
  if (!JoinJunctions(mesh, tolerance, report, ctx)) return ctx.LastError();
  if (!JoinContacts(mesh, tolerance, report, ctx)) return ctx.LastError();
  if (report.junctions == 0 && report.contacts == 0) return 0;
  AssembledObjects made;
  const int16_t hostVersion = options.hostVersion ? *options.hostVersion : HostFirstVersion();
  if (!WriteObjects(mesh, report, made, hostVersion, ctx)) {
    report.objects.clear();
    return ctx.LastError();
  }
  if (!Stage(ctx, kCaptionDone)) {
    report.objects.clear();
    return ctx.LastError();
  }
  objects = std::move(made);
  return 0;
}

}  // namespace

void WorkingMesh::AddFace(int32_t part, int32_t source, uint16_t material, const tsxCORNER* outer,
                          int32_t outerCount, const tsxHOLE* const* holes, int32_t holeCount) {
  auto addRing = [&](const tsxCORNER* c, int32_t n) {
    corners.insert(corners.end(), c, c + std::max(0, n));
    ringCornerStart.push_back(static_cast<uint32_t>(corners.size()));
  };
  addRing(outer, outerCount);
  for (int32_t h = 0; h < holeCount; ++h)
    if (holes[h]) addRing(holes[h]->corners, holes[h]->nbrCorners);
  faceRingStart.push_back(static_cast<uint32_t>(ringCornerStart.size() - 1));
  facePart.push_back(part);
  faceSource.push_back(source);
  faceMaterial.push_back(material);
}

AssembledObjects::~AssembledObjects() {
  for (tsxSOBJ obj : handles_) tsxSobjDelete(obj);
}

AssembledObjects& AssembledObjects::operator=(AssembledObjects&& other) noexcept {
  if (this != &other) {
    for (tsxSOBJ obj : handles_) tsxSobjDelete(obj);
    handles_ = std::move(other.handles_);
    other.handles_.clear();
  }
  return *this;
}

void AssembledObjects::AddToScene() {
  for (tsxSOBJ obj : handles_) tsxSceneAddObject(obj, 0);
  handles_.clear();
}

bool BuildWorkingMesh(const std::vector<tsxSOBJ>& parts, WorkingMesh& m, RunContext& ctx) {
  m = WorkingMesh();
  m.parts = parts;
  std::size_t vertices = 0, uvs = 0, faces = 0, rings = 0, corners = 0;
  for (tsxSOBJ p : parts) {
    vertices += std::max(0, tsxPolyhGetNbrVxs(p));
    uvs += std::max(0, tsxPolyhGetNbrUV(p));
    const int32_t nf = std::max(0, tsxPolyhGetNbrFaces(p));
    tsxFACE** list = tsxPolyhGetFaceptrArray(p);
    faces += nf;
    for (int32_t f = 0; f < nf; ++f) {
      const tsxFACE* face = list[f];
      rings += 1;
      corners += std::max<int>(0, face->nbrCorners);
      const int32_t nh = tsxFaceGetNbrHoles(list[f]);
      tsxHOLE** holes = nh > 0 ? tsxFaceGetHoleptrArray(list[f]) : nullptr;
      for (int32_t h = 0; h < nh; ++h) {
        if (!holes[h]) continue;
        ++rings;
        corners += std::max<int>(0, holes[h]->nbrCorners);
      }
    }
  }
  if (!FitsIndex(vertices) || !FitsIndex(uvs) || !FitsIndex(faces) || !FitsIndex(rings) ||
      corners >= std::numeric_limits<uint32_t>::max()) {
    ctx.Report(kErrNoMemory);
    return false;
  }
  m.vertices.reserve(vertices);
  m.uvs.reserve(uvs);
  m.faceRingStart.reserve(faces + 1);
  m.ringCornerStart.reserve(rings + 1);
  m.corners.reserve(corners);
  m.facePart.reserve(faces);
  m.faceSource.reserve(faces);
  m.faceMaterial.reserve(faces);
  m.faceRingStart.push_back(0);
  m.ringCornerStart.push_back(0);
  m.partVertexStart.push_back(0);
  m.partUvStart.push_back(0);

  ChunkTicks ticks = Chunks(ctx, kCaptionRead);
  for (int32_t p = 0; p < static_cast<int32_t>(parts.size()); ++p) {
    const tsxSOBJ part = parts[p];
    const int32_t nv = std::max(0, tsxPolyhGetNbrVxs(part));
    const int32_t nuv = std::max(0, tsxPolyhGetNbrUV(part));
    const int32_t nf = std::max(0, tsxPolyhGetNbrFaces(part));
    const int32_t vbase = static_cast<int32_t>(m.vertices.size());
    const int32_t uvbase = static_cast<int32_t>(m.uvs.size());
    const Vec3f* vxs = tsxPolyhGetVxArray(part);
    if (nv > 0) {
      m.vertices.insert(m.vertices.end(), vxs, vxs + nv);
      ObjectFrame(part).LocalToWorld(m.vertices.data() + vbase, nv);
    }
    const tsxUV* uv = tsxPolyhGetUVArray(part);
    if (nuv > 0) m.uvs.insert(m.uvs.end(), uv, uv + nuv);
    m.partVertexStart.push_back(vbase + nv);
    m.partUvStart.push_back(uvbase + nuv);

    tsxFACE** list = tsxPolyhGetFaceptrArray(part);
    for (int32_t f = 0; f < nf; ++f) {
      tsxFACE* face = list[f];
      const int32_t nh = tsxFaceGetNbrHoles(face);
      m.AddFace(p, f, face->materialIndex, face->corners, face->nbrCorners,
                nh > 0 ? tsxFaceGetHoleptrArray(face) : nullptr, nh);
      // Into the working numbering; an index outside the part's arrays is bad input.
      for (uint32_t c = m.ringCornerStart[m.faceRingStart[m.FaceCount() - 1]]; c < m.corners.size();
           ++c) {
        tsxCORNER& corner = m.corners[c];
        if (corner.vindex < 0 || corner.vindex >= nv || corner.uvindex >= nuv) {
          ctx.Report(tsxERR_BAD_INPUT);
          return false;
        }
        corner.vindex += vbase;
        if (corner.uvindex >= 0) corner.uvindex += uvbase;
      }
      if (!ticks.Step()) return false;
    }
  }
  return Stage(ctx, kCaptionSearch);
}

PartsScale MeasureParts(const WorkingMesh& m) {
  PartsScale s;
  for (std::size_t v = 0; v < m.vertices.size(); ++v) {
    const Vec3f& p = m.vertices[v];
    for (const float c : {p.x, p.y, p.z})
      if (std::isfinite(c)) s.magnitude = std::max(s.magnitude, double{std::fabs(c)});
  }
  // Squared lengths, every ring's edges; the root once at the end.
  double finest = std::numeric_limits<double>::infinity();
  int32_t finestFace = -1;
  for (int32_t f = 0; f < m.FaceCount(); ++f)
    for (uint32_t r = m.faceRingStart[f]; r < m.faceRingStart[f + 1]; ++r) {
      const uint32_t c0 = m.ringCornerStart[r], c1 = m.ringCornerStart[r + 1];
      for (uint32_t c = c0; c < c1; ++c) {
        const Vec3f& p = m.vertices[m.corners[c].vindex];
        const Vec3f& q = m.vertices[m.corners[c + 1 < c1 ? c + 1 : c0].vindex];
        const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
        const double d2 = dx * dx + dy * dy + dz * dz;
        if (d2 > 0 && d2 < finest) {
          finest = d2;
          finestFace = f;
        }
      }
    }
  if (finestFace >= 0) {
    s.finestEdge = std::sqrt(finest);
    s.finestEdgePart = m.facePart[finestFace];
  }
  return s;
}

bool JoinJunctions(WorkingMesh& m, const PointTolerance& tolerance, AssemblyReport& report,
                   RunContext& ctx) {
  std::vector<Coincidence> found;
  if (!FindCoincidences(m, tolerance, found, ctx)) return false;
  if (!Stage(ctx, kCaptionWeld)) return false;

  const int32_t faces = m.FaceCount();
  std::vector<uint8_t> paired(static_cast<std::size_t>(faces), 0);
  std::vector<int32_t> degree(static_cast<std::size_t>(faces), 0);
  std::vector<Coincidence> junctions;
  for (const Coincidence& c : found) {
    ++degree[c.first];
    ++degree[c.second];
    if (paired[c.first] || paired[c.second]) continue;
    paired[c.first] = paired[c.second] = 1;
    junctions.push_back(c);
  }
  // Ambiguous: a face with more than one coincident face, and each of those faces.
  std::vector<uint8_t> ambiguous(static_cast<std::size_t>(faces), 0);
  for (const Coincidence& c : found)
    if (degree[c.first] > 1 || degree[c.second] > 1) ambiguous[c.first] = ambiguous[c.second] = 1;
  report.ambiguousFaces = static_cast<int32_t>(std::count(ambiguous.begin(), ambiguous.end(), 1));

  PartWelds weld(m);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const Coincidence& j : junctions) {
    const tsxCORNER* a = &m.corners[m.OuterBegin(j.first)];
    const tsxCORNER* b = &m.corners[m.OuterBegin(j.second)];
    const int32_t n = static_cast<int32_t>(m.OuterEnd(j.first) - m.OuterBegin(j.first));
    pairs.clear();
    for (int32_t k = 0, t = j.start; k < n; ++k, t = t == 0 ? n - 1 : t - 1)
      pairs.emplace_back(a[k].vindex, b[t].vindex);
    int32_t welded = 0;
    if (!weld.Take(pairs, welded)) {
      paired[j.first] = paired[j.second] = 0;  // both faces stay
      continue;
    }
    report.weldedVertices += welded;
    ++report.junctions;
    m.links.emplace_back(m.facePart[j.first], m.facePart[j.second]);
  }
  DropFaces(m, paired);
  ChunkTicks ticks = Chunks(ctx, kCaptionWeld);
  for (int32_t f = 0; f < m.FaceCount(); ++f) {
    for (uint32_t c = m.ringCornerStart[m.faceRingStart[f]];
         c < m.ringCornerStart[m.faceRingStart[f + 1]]; ++c)
      m.corners[c].vindex = weld.Find(m.corners[c].vindex);
    if (!ticks.Step()) return false;
  }
  return true;
}

Assembly Assemble(const std::vector<tsxSOBJ>& parts, const AssembleOptions& options,
                  RunContext& ctx) {
  Assembly result;
  ctx.ClearError();
  try {
    result.code = Run(parts, options, result.report, result.objects, ctx);
  } catch (const std::bad_alloc&) {
    result.report.objects.clear();
    result.objects = AssembledObjects();
    ctx.Report(kErrNoMemory);
    result.code = kErrNoMemory;
  } catch (const ConversionError& e) {
    // The accuracy itself beyond thousandths: shown as the class library would.
    result.report.objects.clear();
    result.objects = AssembledObjects();
    ctx.Show(MessageType::Error, e.what());
    result.code = kErrAccuracyConversion;
  } catch (...) {
    ctx.EndSteps();
    throw;
  }
  ctx.EndSteps();
  return result;
}

}  // namespace meldra
