// The writing stage: grouping, dropping unused vertices, building objects, edge reports.
#include <unordered_map>

#include "assembly.hpp"
#include "assembly_stage.hpp"
#include "errors.hpp"
#include "hostmemory.hpp"
#include "materials.hpp"
#include "meshreport.hpp"
#include "convert.hpp"
#include "unionfind.hpp"

namespace meldra {

using namespace assemblystage;

namespace {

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
tsxSOBJ BuildObject(const WorkingMesh& m, PartSource& parts, const GroupPlan& g,
                    hugeblocks::Vector<int32_t>& vertexMap, hugeblocks::Vector<int32_t>& uvMap,
                    AssembledObjects& objects, int16_t hostVersion, RunContext& ctx) {
  const int32_t first = g.parts.front();
  const tsxSOBJ firstObject = parts.Object(first);
  tsxSOBJ obj = 0;
  if (firstObject != 0) tsxGNodeCopy(firstObject, &obj);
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
    const PartView view = parts.View(first);
    const Vec3f* own = view.vertices;
    const ObjectFrame frame(view.transform);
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
      corners.push_back(renumber(m.Corner(c)));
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
  // the entry it got is given to the other faces of that material. Parts that share a
  // material list share its entries, read from the part of that list met first.
  {
    WorkingMaterial working(hostVersion);
    std::unordered_map<uint64_t, uint16_t> entryOf;
    std::unordered_map<uint64_t, int32_t> readFrom;  // material list -> part
    std::unordered_map<uint64_t, uint32_t> listNumber;
    readFrom.emplace(parts.MaterialList(first), first);  // an object already made
    tsxFACE** placed = tsxPolyhGetFaceptrArray(obj);
    for (std::size_t i = 0; i < g.faces.size(); ++i) {
      const int32_t f = g.faces[i];
      const int32_t part = m.facePart[f];
      if (part == first) continue;
      const uint64_t list = parts.MaterialList(part);
      const auto number = listNumber.try_emplace(list, listNumber.size()).first->second;
      const uint64_t key = uint64_t{number} << 16 | m.faceMaterial[f];
      const auto it = entryOf.find(key);
      if (it != entryOf.end()) {
        placed[i]->materialIndex = it->second;
        continue;
      }
      const int32_t from = readFrom.try_emplace(list, part).first->second;
      const tsxSOBJ source = parts.Object(from);
      if (source == 0) {
        ctx.Report(kErrNoThirdObject);
        return 0;
      }
      working.Load(source, m.faceMaterial[f]);
      tsxPolyhPaintFace(obj, static_cast<int>(i), working.Get(), 0);
      entryOf.emplace(key, placed[i]->materialIndex);
    }
  }
  tsxPolyhMarkMaterialChange(obj);
  return obj;
}

}  // namespace

bool assemblystage::WriteObjects(const WorkingMesh& m, PartSource& parts, AssemblyReport& report,
                                 AssembledObjects& objects, int16_t hostVersion, RunContext& ctx) {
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
    const tsxSOBJ obj = BuildObject(m, parts, plan, vertexMap, uvMap, objects, hostVersion, ctx);
    if (obj == 0) return false;
    AssemblyReport::Object r;
    r.handle = obj;
    r.firstPart = plan.parts.front();
    r.partCount = static_cast<int32_t>(plan.parts.size());
    r.vertices = static_cast<int32_t>(plan.vertices.size());
    r.uvs = static_cast<int32_t>(plan.uvs.size());
    r.faces = static_cast<int32_t>(plan.faces.size());
    report.objects.push_back(r);
    plan = GroupPlan();  // its lists are not needed any more
  }
  return true;
}

}  // namespace meldra
