// The edge report of a polygon mesh: what every command and window that describes a
// result (assembly, file info) says about whether it is closed.
#pragma once

#include <cstdint>

#include "tsxapi.h"

namespace meldra {

struct EdgeReport {
  int64_t edges = 0;             // distinct undirected edges (a corner pair of a ring)
  int64_t boundaryEdges = 0;     // edges used by exactly one ring side
  int64_t nonManifoldEdges = 0;  // used by more than two sides, or twice the same way
  // No boundary and no non-manifold edge (an empty mesh is not closed).
  bool Closed() const { return edges > 0 && boundaryEdges == 0 && nonManifoldEdges == 0; }
};

// Walks every face's outer ring and its holes; an edge joins consecutive corners (the
// last back to the first). Edges between a vertex and itself are ignored; vertex
// indices outside [0, nbrVxs) are ignored with their edges. Linear time.
EdgeReport CountEdges(const tsxFACE* const* faces, int nbrFaces, int nbrVxs);

// The same for a polyhedron of the scene (an empty report for anything else).
EdgeReport CountEdges(tsxSOBJ obj);

}  // namespace meldra
