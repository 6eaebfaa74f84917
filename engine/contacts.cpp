// The contact-region stage of the assembly: the faces that may touch another face, and
// the faces sharing a vertex with them (their seams may need the other side's vertices),
// go through CutContacts; every other face keeps its record where it was.
#include <algorithm>
#include <cstdint>

#include "assembly.hpp"
#include "contact.hpp"

namespace meldra {

bool JoinContacts(WorkingMesh& m, const PointTolerance& tolerance, AssemblyReport& report,
                  RunContext& ctx) {
  const int32_t faces = m.FaceCount();
  const std::vector<uint8_t> may = FacesThatMayTouch(
      m.vertices, faces,
      [&](int32_t f, int32_t& count) -> const MeshCorner* {
        count = static_cast<int32_t>(m.OuterEnd(f) - m.OuterBegin(f));
        return count > 0 ? &m.corners[m.OuterBegin(f)] : nullptr;
      },
      tolerance);
  if (std::find(may.begin(), may.end(), 1) == may.end()) return true;
  // The cut's faces come from the heap: blocks the junction search freed would only
  // add to the peak.
  hugeblocks::FreedBlocks::Instance().Release();

  auto cornersOf = [&](int32_t f) {
    return std::make_pair(m.ringCornerStart[m.faceRingStart[f]],
                          m.ringCornerStart[m.faceRingStart[f + 1]]);
  };
  std::vector<uint8_t> near(m.vertices.size(), 0);
  for (int32_t f = 0; f < faces; ++f)
    if (may[f]) {
      auto [b, e] = cornersOf(f);
      for (uint32_t c = b; c < e; ++c) near[m.corners[c].vindex] = 1;
    }
  std::vector<uint8_t> chosen(static_cast<size_t>(faces), 0);
  ContactMesh cm;
  cm.blend = m.blend;
  for (int32_t f = 0; f < faces; ++f) {
    auto [b, e] = cornersOf(f);
    bool take = may[f] != 0;
    for (uint32_t c = b; c < e && !take; ++c) take = near[m.corners[c].vindex] != 0;
    if (!take) continue;
    chosen[f] = 1;
    ContactFace cf;
    for (uint32_t r = m.faceRingStart[f]; r < m.faceRingStart[f + 1]; ++r) {
      std::vector<tsxCORNER> ring;
      for (uint32_t c = m.ringCornerStart[r]; c < m.ringCornerStart[r + 1]; ++c)
        ring.push_back(m.Corner(c));
      if (r == m.faceRingStart[f])
        cf.corners = std::move(ring);
      else
        cf.holes.push_back(std::move(ring));
    }
    cf.material = m.faceMaterial[f];
    cf.part = m.facePart[f];
    cf.source = f;
    cm.faces.push_back(std::move(cf));
  }
  const size_t vertices = m.vertices.size(), uvs = m.uvs.size();
  cm.partVertexStart = m.partVertexStart;
  cm.vertices = std::move(m.vertices);
  cm.uvs = std::move(m.uvs);
  ContactReport cr;
  const bool ok = CutContacts(cm, tolerance, cr, ctx);
  m.vertices = std::move(cm.vertices);
  m.uvs = std::move(cm.uvs);
  if (!ok) return false;
  // A host face holds at most 32767 corners a ring: contacts whose seams would need more
  // are not joined at all (the working faces are still as they were), rather than cut
  // into records that cannot hold them.
  bool fits = true;
  for (const ContactFace& cf : cm.faces) {
    fits &= cf.corners.size() <= INT16_MAX;
    for (const auto& h : cf.holes) fits &= h.size() <= INT16_MAX;
  }
  if (!fits) {
    m.vertices.resize(vertices);
    m.uvs.resize(uvs);
    return true;
  }
  if (cr.contacts == 0) return true;

  // The faces in their order again, each chosen face replaced by what became of it.
  WorkingMesh out;
  out.faceRingStart = {0};
  out.ringCornerStart = {0};
  out.corners.reserve(m.corners.size());
  size_t k = 0;
  for (int32_t f = 0; f < faces; ++f) {
    if (!chosen[f]) {
      for (uint32_t r = m.faceRingStart[f]; r < m.faceRingStart[f + 1]; ++r) out.AddRingOf(m, r);
      out.EndFace(m.facePart[f], m.faceMaterial[f]);
      continue;
    }
    for (; k < cm.faces.size() && cm.faces[k].source == f; ++k) {
      const ContactFace& cf = cm.faces[k];
      out.AddRing(cf.corners.data(), static_cast<int32_t>(cf.corners.size()));
      for (const auto& h : cf.holes) out.AddRing(h.data(), static_cast<int32_t>(h.size()));
      out.EndFace(cf.part, cf.material);
    }
  }
  m.faceRingStart = std::move(out.faceRingStart);
  m.ringCornerStart = std::move(out.ringCornerStart);
  m.corners = std::move(out.corners);
  m.cornerData = std::move(out.cornerData);
  m.facePart = std::move(out.facePart);
  m.faceMaterial = std::move(out.faceMaterial);
  m.links.insert(m.links.end(), cr.partLinks.begin(), cr.partLinks.end());
  report.contacts = cr.contacts;
  report.weldedVertices += cr.verticesWelded;
  return true;
}

}  // namespace meldra
