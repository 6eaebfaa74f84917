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
      [&](int32_t f, int32_t& count) -> const tsxCORNER* {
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
      std::vector<tsxCORNER> ring(m.corners.begin() + m.ringCornerStart[r],
                                  m.corners.begin() + m.ringCornerStart[r + 1]);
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
  hugeblocks::Vector<uint32_t> faceRingStart{0}, ringCornerStart{0};
  hugeblocks::Vector<tsxCORNER> corners;
  hugeblocks::Vector<int32_t> facePart;
  hugeblocks::Vector<uint16_t> faceMaterial;
  corners.reserve(m.corners.size());
  auto addRing = [&](const tsxCORNER* c, size_t n) {
    corners.insert(corners.end(), c, c + n);
    ringCornerStart.push_back(static_cast<uint32_t>(corners.size()));
  };
  auto endFace = [&](int32_t part, uint16_t material) {
    faceRingStart.push_back(static_cast<uint32_t>(ringCornerStart.size() - 1));
    facePart.push_back(part);
    faceMaterial.push_back(material);
  };
  size_t k = 0;
  for (int32_t f = 0; f < faces; ++f) {
    if (!chosen[f]) {
      for (uint32_t r = m.faceRingStart[f]; r < m.faceRingStart[f + 1]; ++r)
        addRing(&m.corners[m.ringCornerStart[r]], m.ringCornerStart[r + 1] - m.ringCornerStart[r]);
      endFace(m.facePart[f], m.faceMaterial[f]);
      continue;
    }
    for (; k < cm.faces.size() && cm.faces[k].source == f; ++k) {
      const ContactFace& cf = cm.faces[k];
      addRing(cf.corners.data(), cf.corners.size());
      for (const auto& h : cf.holes) addRing(h.data(), h.size());
      endFace(cf.part, cf.material);
    }
  }
  m.faceRingStart = std::move(faceRingStart);
  m.ringCornerStart = std::move(ringCornerStart);
  m.corners = std::move(corners);
  m.facePart = std::move(facePart);
  m.faceMaterial = std::move(faceMaterial);
  m.links.insert(m.links.end(), cr.partLinks.begin(), cr.partLinks.end());
  report.contacts = cr.contacts;
  report.weldedVertices += cr.verticesWelded;
  return true;
}

}  // namespace meldra
