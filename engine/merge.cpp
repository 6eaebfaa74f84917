// The merged mesh of a join. The third object (the host's copy of the first) is touched
// only by the three set calls at the very end; every earlier stop leaves it as it was.
#include "merge.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "hostmemory.hpp"
#include "progress.hpp"

namespace meldra {
namespace {

// Corner counts are signed 16-bit; a negative count means no corners.
int CornerCount(int16_t count) { return count > 0 ? count : 0; }

template <class Fn>
void ForFaceCorners(tsxFACE* face, Fn&& fn) {
  const int n = CornerCount(face->nbrCorners);
  for (int k = 0; k < n; ++k) fn(face->corners[k]);
}

// Count and hole array are asked of the host afresh on every pass.
template <class Fn>
void ForHoleCorners(tsxFACE* face, Fn&& fn) {
  const int holes = tsxFaceGetNbrHoles(face);
  if (holes <= 0) return;
  tsxHOLE** array = tsxFaceGetHoleptrArray(face);
  for (int h = 0; h < holes; ++h) {
    const int n = CornerCount(array[h]->nbrCorners);
    for (int k = 0; k < n; ++k) fn(array[h]->corners[k]);
  }
}

// The junction vertices of the second object (merged numbering, sorted, each once) and
// the first-object vertex each one is welded onto. A vertex listed at two corners of the
// junction face keeps the pairing of its first corner, as a scan in corner order would.
class Weld {
 public:
  Weld(const std::vector<int32_t>& keepRing, const std::vector<int32_t>& dropRing) {
    pairs_.reserve(dropRing.size());
    for (std::size_t j = 0; j < dropRing.size(); ++j) pairs_.emplace_back(dropRing[j], keepRing[j]);
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    pairs_.erase(std::unique(pairs_.begin(), pairs_.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 pairs_.end());
    dropped_.reserve(pairs_.size());
    for (const auto& p : pairs_) dropped_.push_back(p.first);
  }

  // The vertex a corner on v ends on after the weld.
  int32_t Welded(int32_t v) const {
    if (dropped_.empty() || v < dropped_.front() || v > dropped_.back()) return v;  // most corners
    const auto it = std::lower_bound(dropped_.begin(), dropped_.end(), v);
    return (it != dropped_.end() && *it == v) ? pairs_[it - dropped_.begin()].second : v;
  }
  // Number of removed vertices strictly below v.
  int32_t RemovedBelow(int32_t v) const {
    if (dropped_.empty() || v <= dropped_.front()) return 0;
    if (v > dropped_.back()) return static_cast<int32_t>(dropped_.size());
    return static_cast<int32_t>(std::lower_bound(dropped_.begin(), dropped_.end(), v) -
                                dropped_.begin());
  }
  const std::vector<int32_t>& Dropped() const { return dropped_; }

 private:
  std::vector<std::pair<int32_t, int32_t>> pairs_;  // (dropped, kept), by dropped
  std::vector<int32_t> dropped_;
};

// Wrapping int32 arithmetic for tick amounts, as the 32-bit original computes them.
int32_t Amount(int64_t value) { return static_cast<int32_t>(value); }

void Merge(const ToolState& state, RunContext& ctx, tsxSOBJ third, tsxSOBJ second) {
  // 1. Opening.
  const int32_t V1 = tsxPolyhGetNbrVxs(third);
  const int32_t V2 = tsxPolyhGetNbrVxs(second);
  const int64_t V = int64_t{V1} + V2;
  const Vec3f* vxs1 = tsxPolyhGetVxArray(third);
  const Vec3f* vxs2 = tsxPolyhGetVxArray(second);
  ctx.ResetTickCount();
  ctx.Tick(0, "Merging vertices...", 1);

  // 2. Vertices, the second object's carried into the third object's local space. The
  // conversion stops at its first zero-scale report: one message, and the test after
  // the next tick ends the merge.
  HostBlock mergedVxs;
  if (!mergedVxs.Allocate(static_cast<std::size_t>(V) * sizeof(Vec3f))) {
    ctx.Report(kErrNoMemory);
    return;
  }
  Vec3f* merged = mergedVxs.As<Vec3f>();
  if (V1 > 0) std::memcpy(merged, vxs1, static_cast<std::size_t>(V1) * sizeof(Vec3f));
  if (V2 > 0) {
    std::memcpy(merged + V1, vxs2, static_cast<std::size_t>(V2) * sizeof(Vec3f));
    const ObjectFrame from(second);
    const ObjectFrame to(third);
    from.LocalToWorld(merged + V1, V2);
    to.WorldToLocal(merged + V1, V2, ctx);
  }

  // 3.
  ctx.Tick(Amount(int64_t{V1} + 2 * int64_t{V2}), "Merging UV indeces...", 1);
  if (ctx.LastError() != 0) return;

  // 4. Texture coordinates, copied unchanged.
  const int32_t UV1 = tsxPolyhGetNbrUV(third);
  const int32_t UV2 = tsxPolyhGetNbrUV(second);
  const int64_t UV = int64_t{UV1} + UV2;
  const tsxUV* uvs1 = tsxPolyhGetUVArray(third);
  const tsxUV* uvs2 = tsxPolyhGetUVArray(second);
  HostBlock mergedUVs;
  if (!mergedUVs.Allocate(static_cast<std::size_t>(UV) * sizeof(tsxUV))) {
    ctx.Report(kErrNoMemory);
    return;
  }
  if (UV1 > 0)
    std::memcpy(mergedUVs.As<tsxUV>(), uvs1, static_cast<std::size_t>(UV1) * sizeof(tsxUV));
  if (UV2 > 0)
    std::memcpy(mergedUVs.As<tsxUV>() + UV1, uvs2, static_cast<std::size_t>(UV2) * sizeof(tsxUV));

  // 5.
  ctx.Tick(Amount(UV), "Merging faces...", 1);
  if (ctx.LastError() != 0) return;

  // 6a.
  const int32_t F1 = tsxPolyhGetNbrFaces(third);
  const int32_t F2 = tsxPolyhGetNbrFaces(second);
  const int64_t F = int64_t{F1} + F2;
  tsxFACE** faces1 = tsxPolyhGetFaceptrArray(third);
  tsxFACE** faces2 = tsxPolyhGetFaceptrArray(second);
  FaceCopies mergedFaces;
  if (!mergedFaces.Allocate(static_cast<std::size_t>(F))) {
    ctx.Report(kErrNoMemory);
    return;
  }

  // 6b. Weld lists sized to the junction face. Corner i of the first junction face is
  // the point of corner p(i) of the second, walked backwards from JunctionStart.
  const tsxFACE* junction1 = faces1[state.JunctionFace1];
  const tsxFACE* junction2 = faces2[state.JunctionFace2];
  const int32_t W = CornerCount(junction1->nbrCorners);
  std::vector<int32_t> keepRing(static_cast<std::size_t>(W));
  std::vector<int32_t> dropRing(static_cast<std::size_t>(W));
  for (int32_t i = 0, p = state.JunctionStart; i < W; ++i) {
    keepRing[i] = junction1->corners[i].vindex;
    dropRing[i] = junction2->corners[p].vindex + V1;
    if (--p < 0) p = W - 1;
  }
  const Weld weld(keepRing, dropRing);

  // 6c. Face copies in order, the junction faces left out.
  for (int32_t i = 0; i < F1; ++i) {
    if (i == state.JunctionFace1) continue;
    if (const int code = mergedFaces.Append(faces1[i]); code != 0) {
      ctx.Report(code);
      return;
    }
  }
  for (int32_t j = 0; j < F2; ++j) {
    if (j == state.JunctionFace2) continue;
    if (const int code = mergedFaces.Append(faces2[j]); code != 0) {
      ctx.Report(code);
      return;
    }
  }

  // 7.
  ctx.Tick(Amount(F), "Arranging topology(1)...", 1);
  if (ctx.LastError() != 0) return;

  // 8. Offsets and weld, on the copies from the second object only. Each corner is
  // offset, welded, then shifted past the vertices step 10 removes: one visit per copy
  // does all three, since nothing looks at the copies in between (a stop in between
  // releases them).
  tsxFACE** copies = mergedFaces.Slots() + (F1 - 1);
  const int64_t copiesFromSecond = int64_t{F2} - 1;
  const auto arranged = [&](tsxCORNER& c) {
    c.vindex += V1;
    if (c.uvindex >= 0) c.uvindex += UV1;  // a corner without a texture coordinate keeps none
    c.vindex = weld.Welded(c.vindex);
    c.vindex -= weld.RemovedBelow(c.vindex);
  };
  const uint16_t material = faces1[0]->materialIndex;
  for (int64_t k = 0; k < copiesFromSecond; ++k) {
    tsxFACE* face = copies[k];
    face->materialIndex = material;
    ForFaceCorners(face, arranged);
    if (state.HolesSupported) ForHoleCorners(face, arranged);
  }

  // 9.
  ctx.Tick(Amount(2 * (int64_t{F2} - 1)), "Arranging topology(2)...", 1);
  if (ctx.LastError() != 0) return;

  // 10. Removal of the second object's junction vertices, and renumbering. The final
  // vertex array is asked for as ever (its refusal stops the merge here), but the kept
  // vertices close ranks where they are, in the merged array, which is handed over in
  // its place: the final array goes back untouched, so that no second array of every
  // vertex is written (on a large mesh, mostly fresh pages).
  HostBlock finalVxs;
  if (!finalVxs.Allocate(static_cast<std::size_t>(V) * sizeof(Vec3f))) {
    ctx.Report(kErrNoMemory);
    return;
  }
  int32_t kept = 0;
  {
    // The stretches between removed vertices, each moved down in one piece.
    int64_t from = 0;
    const auto keep = [&](int64_t to) {
      if (to > from && kept != from)
        std::memmove(merged + kept, merged + from,
                     static_cast<std::size_t>(to - from) * sizeof(Vec3f));
      kept += static_cast<int32_t>(to - from);
    };
    for (const int32_t d : weld.Dropped()) {
      if (d < from || d >= V) continue;  // below the vertices, or past them
      keep(d);
      from = int64_t{d} + 1;
    }
    keep(V);
  }

  // 11.
  ctx.Tick(Amount(int64_t{F2} - 1 + V), "Merging objects done!", 1);
  if (ctx.LastError() != 0) return;

  // 12. Hand-over: the three arrays and the face copies now belong to the host.
  tsxPolyhSetVxs(third, kept, mergedVxs.Release<Vec3f>());
  tsxPolyhSetUVArray(third, static_cast<int>(UV), mergedUVs.Release<tsxUV>());
  tsxPolyhSetFaces(third, static_cast<int>(F - 2), mergedFaces.Release());
}

}  // namespace

void MergeObjects(const ToolState& state, RunContext& ctx, tsxSOBJ third, tsxSOBJ second) {
  try {
    Merge(state, ctx, third, second);
  } catch (const std::bad_alloc&) {
    // The weld lists: everything the merge held is already released on the way out.
    ctx.Report(kErrNoMemory);
  }
}

}  // namespace meldra
