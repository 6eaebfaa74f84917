/*
 * Checks CountEdges on face lists built by hand. The function counts distinct edges, edges used by
 * a single face, and edges that break manifoldness, and Closed() must hold only for the whole box.
 * Rings turns lists of vertex indices into the host's face, corner and hole records. It keeps
 * every backing vector as a member, so the raw pointers into them stay valid while CountEdges
 * reads them.
 */
#include "meshreport.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "box.hpp"

namespace {

// Faces built from rings of vertex indices; a second list gives one hole per face.
struct Rings {
  std::vector<std::vector<tsxCORNER>> corners;
  std::vector<std::vector<tsxCORNER>> holeCorners;
  std::vector<tsxHOLE> holes;
  std::vector<tsxHOLE*> holePtrs;
  std::vector<tsxFACE> faces;
  std::vector<tsxFACE*> ptrs;

  Rings(const std::vector<std::vector<int>>& rings,
        const std::vector<std::vector<int>>& holeRings = {}) {
    auto ring = [](const std::vector<int>& idx) {
      std::vector<tsxCORNER> c;
      for (int v : idx) c.push_back({v, -1, {}});
      return c;
    };
    // Each vector is filled completely before any pointer into it is taken; pushing to a vector
    // afterwards could move its data and leave those pointers dangling.
    for (auto& r : rings) corners.push_back(ring(r));
    for (auto& r : holeRings) holeCorners.push_back(ring(r));
    for (auto& h : holeCorners) holes.push_back({static_cast<int16_t>(h.size()), h.data()});
    for (auto& h : holes) holePtrs.push_back(&h);
    for (size_t i = 0; i < corners.size(); ++i) {
      // Face i gets hole ring i, and only when that ring exists and is not empty.
      const bool holed = i < holePtrs.size() && holeRings[i].size() > 0;
      faces.push_back({static_cast<int16_t>(corners[i].size()), corners[i].data(), holed ? 1 : 0,
                       holed ? &holePtrs[i] : nullptr, 0});
    }
    for (auto& f : faces) ptrs.push_back(&f);
  }
};

// Copies the four corners of each quad in kBoxQuads.
std::vector<std::vector<int>> BoxRings() {
  std::vector<std::vector<int>> r;
  for (auto& q : meldra_test::kBoxQuads) r.push_back({q[0], q[1], q[2], q[3]});
  return r;
}

struct Case {
  const char* name;
  std::vector<std::vector<int>> rings;
  std::vector<std::vector<int>> holes;
  int nbrVxs;
  int64_t edges, boundary, nonManifold;
  bool closed;
};

// The open box keeps all 12 edges, but the 4 around the missing side become boundary edges.
// Reversing the top ring gives 4 non-manifold edges, so two faces walking an edge the same way
// count as a defect. The fin adds edges 1-8 and 8-0 as boundary and puts a third face on 0-1. A
// corner beyond nbrVxs drops every edge that touches it, leaving only 0-1. When a hole ring runs
// opposite to the face filling it, their 3 edges pair up, leaving the quad's 4 as boundary. With
// no faces at all, Closed() is false.
TEST(EdgeReport, CountsBoundaryAndNonManifoldEdges) {
  auto openBox = BoxRings();
  openBox.pop_back();
  auto flipped = BoxRings();
  std::swap(flipped[1][1], flipped[1][3]);  // top ring walked the other way
  auto finned = BoxRings();
  finned.push_back({0, 1, 8});  // a third face on the bottom's edge 0-1
  const std::vector<Case> cases = {
      {"closed box", BoxRings(), {}, 8, 12, 0, 0, true},
      {"box without a side", openBox, {}, 8, 12, 4, 0, false},
      {"one face walked the wrong way", flipped, {}, 8, 12, 0, 4, false},
      {"fin on an edge", finned, {}, 9, 14, 2, 1, false},
      {"single triangle", {{0, 1, 2}}, {}, 3, 3, 3, 0, false},
      {"repeated corner adds no edge", {{0, 1, 1, 2}}, {}, 3, 3, 3, 0, false},
      {"corner outside the vertex list", {{0, 1, 7}}, {}, 3, 1, 1, 0, false},
      {"hole edges count as ring edges", {{0, 1, 2, 3}}, {{4, 5, 6}}, 7, 7, 7, 0, false},
      {"a hole filled by a face closes its edges",
       {{0, 1, 2, 3}, {4, 5, 6}},
       {{6, 5, 4}},
       7,
       7,
       4,
       0,
       false},
      {"nothing", {}, {}, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rings m(c.rings, c.holes);
    const meldra::EdgeReport r =
        meldra::CountEdges(m.ptrs.data(), static_cast<int>(m.ptrs.size()), c.nbrVxs);
    EXPECT_EQ(r.edges, c.edges);
    EXPECT_EQ(r.boundaryEdges, c.boundary);
    EXPECT_EQ(r.nonManifoldEdges, c.nonManifold);
    EXPECT_EQ(r.Closed(), c.closed);
  }
}

}  // namespace
