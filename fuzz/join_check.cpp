/*
 * Runs the whole join on inputs built from fuzz bytes: settings and faults are drawn first, then
 * two small lattice objects, the second carrying copies of the first's faces in world space so
 * that junctions are frequent. The literal search of meldra_reference runs first on the same pair,
 * faults and abort point, recording ticks, messages and junction; then PickAndJoin runs on the
 * same state and ctx. Check compares the two, confirms the sources are unchanged and nothing
 * leaked, and for a finished join checks the merged object with CheckMerged. CheckJoinBytes resets
 * scene and state around each input, because every run shares the one ToolState and RunContext.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "fault_support.hpp"
#include "fuzz_checks.hpp"
#include "join.hpp"
#include "progress.hpp"
#include "reference_search.hpp"
#include "toolstate.hpp"
#include "tsxhost.hpp"

namespace meldra_fuzz {
namespace {

using tsxhost::FaceData;
using tsxhost::MeshData;
using tsxhost::Placement;

// The tool's state and run context, as the window holds them: one check runs at a time.
meldra::ToolState state;
// Progress reads StepsToGo and TickCount from this same context at each tick, and raises its abort
// request.
meldra::RunContext ctx;

// A message display and progress view on the run context for the life of a scope.
class Views {
 public:
  // The destructor detaches both views again, so ctx never keeps pointers to the locals of a
  // finished scope.
  Views(meldra::MessageDisplay* display, meldra::ProgressView* progress) {
    ctx.SetMessages(display);
    ctx.SetProgress(progress);
  }
  ~Views() {
    ctx.SetMessages(nullptr);
    ctx.SetProgress(nullptr);
  }
  Views(const Views&) = delete;
  Views& operator=(const Views&) = delete;
};

// The input, read a byte at a time; past its end every byte is 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  // Zero padding lets a short input still build a whole case: past the end every Int returns lo
  // and every Chance is true.
  uint8_t Next() { return i_ < n_ ? p_[i_++] : 0; }
  // Example: Int(3, 9) on byte 20 gives 3 + 20 % 7 = 9.
  int Int(int lo, int hi) { return lo + Next() % (hi - lo + 1); }
  // True for bytes 0, oneIn, 2 * oneIn and so on, about one byte in oneIn.
  bool Chance(int oneIn) { return Next() % oneIn == 0; }

 private:
  const uint8_t* p_;
  std::size_t n_, i_ = 0;
};

struct Shown {
  meldra::MessageType type;
  std::string text;
  bool operator==(const Shown&) const = default;
};

class Display : public meldra::MessageDisplay {
 public:
  void ShowMessage(meldra::MessageType type, std::string_view text) override {
    shown.push_back({type, std::string(text)});
  }
  std::vector<Shown> shown;
};

struct TickSeen {
  int32_t steps, tickCount;
  std::string caption;
  bool operator==(const TickSeen&) const = default;
};

// Records every message processing, and clicks "Abort" at the abortAt-th (0 = never).
class Progress : public meldra::ProgressView {
 public:
  bool ShowInfo() override { return showInfo; }
  void SetStepsText(const std::string&) override {}
  void SetCaptionText(const std::string& text) override { caption = text; }
  void SetAbortEnabled(bool) override {}
  void ProcessPendingMessages() override {
    // Every tick is recorded with the steps, tick count and caption of that moment, so the literal
    // search and the join can be compared tick by tick.
    ticks.push_back({ctx.StepsToGo(), ctx.TickCount(), caption});
    // The count is at least 1 after the push, so an abortAt of 0 never matches.
    if (static_cast<long>(ticks.size()) == abortAt) ctx.RequestAbort();
  }
  bool showInfo = true;
  long abortAt = 0;
  std::string caption;
  std::vector<TickSeen> ticks;
};

// Leaves Accuracy, HolesSupported and HostVersion as Check set them, so both runs of one input see
// the same settings.
void ResetState() {
  ctx.ClearError();
  state.FirstObject = state.SecondObject = state.ThirdObject = 0;
  state.JunctionFace1 = state.JunctionFace2 = state.JunctionStart = -1;
  ctx.SetStepsToGo(0);
  ctx.ResetTickCount();
  ctx.ClearAbort();
}

Vec3f LatticePoint(Bytes& b) {
  // Coordinates are multiples of 0.5 (x and y in -1.5 .. 1.5, z in -1 .. 1), so vertices often
  // coincide exactly.
  return {0.5f * static_cast<float>(b.Int(0, 6) - 3), 0.5f * static_cast<float>(b.Int(0, 6) - 3),
          0.5f * static_cast<float>(b.Int(0, 4) - 2)};
}

tsxCORNER Corner(Bytes& b, int vertices, int uvs) {
  tsxCORNER c{};
  c.vindex = b.Int(0, vertices - 1);
  // When the object has texture coordinates, about half the corners get one; the rest keep -1.
  c.uvindex = uvs > 0 && b.Chance(2) ? b.Int(0, uvs - 1) : -1;
  c.data[0] = b.Next();
  return c;
}

FaceData RandomFace(Bytes& b, int vertices, int uvs, int materials) {
  // The counts 0, 1 and 2 give faces too small for a ring, and 7 a face larger than usual.
  static const int kCounts[] = {3, 3, 3, 4, 4, 4, 5, 6, 1, 2, 0, 7};
  FaceData f;
  const int n = kCounts[b.Int(0, 11)];
  for (int k = 0; k < n; ++k) f.corners.push_back(Corner(b, vertices, uvs));
  if (b.Chance(6)) {
    std::vector<tsxCORNER> hole;
    const int h = b.Int(1, 4);
    for (int k = 0; k < h; ++k) hole.push_back(Corner(b, vertices, uvs));
    f.holes.push_back(hole);
  }
  f.material = static_cast<uint16_t>(b.Int(0, materials));  // == materials: not in the list
  return f;
}

void AddMaterials(Bytes& b, MeshData& m, const std::string& tag) {
  const int n = b.Int(0, 3);
  for (int i = 0; i < n; ++i) {
    tsxhost::Material mat;
    mat.name = tag + std::to_string(i);
    mat.kd[0] = static_cast<float>(b.Int(0, 10)) / 10.0f;
    m.materials.push_back(mat);
  }
}

MeshData RandomObject(Bytes& b, const std::string& tag) {
  MeshData m;
  m.name = tag;
  const int nv = b.Int(3, 9);
  for (int i = 0; i < nv; ++i) m.vertices.push_back(LatticePoint(b));
  const int nuv = b.Int(0, 4);
  for (int i = 0; i < nuv; ++i) m.uvs.push_back({0.25f * static_cast<float>(b.Int(0, 4)), 0.5f});
  AddMaterials(b, m, tag);
  // One object in twelve gets only 1 or 2 faces, below the three that joinable asks for.
  const int nf = b.Chance(12) ? b.Int(1, 2) : b.Int(3, 8);
  for (int i = 0; i < nf; ++i)
    m.faces.push_back(RandomFace(b, nv, nuv, static_cast<int>(m.materials.size())));
  return m;
}

Placement RandomPlacement(Bytes& b) {
  static const Vec3f kScales[] = {{1, 1, 1},    {1, 1, 1},       {1, 1, 1},  {2, 2, 2},
                                  {1, 2, 0.5f}, {0.5f, 0.5f, 3}, {-1, 1, 1}, {0, 1, 1}};
  static const float kAngles[] = {0, 0, 0, 90, 180, 270, 30.5f, 45, 123.25f};
  Placement p;
  p.scale = kScales[b.Chance(16) ? 7 : b.Int(0, 6)];
  p.rotationDegrees = {kAngles[b.Int(0, 8)], kAngles[b.Int(0, 8)], kAngles[b.Int(0, 8)]};
  p.translation = {static_cast<float>(b.Int(-2, 2)), static_cast<float>(b.Int(-2, 2)),
                   0.25f * static_cast<float>(b.Int(-4, 4))};
  return p;
}

// The second object: faces of its own, and faces of the first object carried over in
// world space (reversed, so that they meet, or not; from another corner on; some corners
// a little off), so that junctions are common.
MeshData SecondObject(Bytes& b, const MeshData& first, const Placement& pa, const Placement& pb) {
  MeshData m = RandomObject(b, "b");
  const int carried = b.Int(0, 3);
  // Nothing to carry: the host objects below are never created.
  if (carried == 0 || first.faces.empty()) return m;
  const tsxSOBJ from = tsxhost::CreatePolyhedron(first, false);
  tsxhost::SetPlacement(from, pa);
  const tsxSOBJ to = tsxhost::CreatePolyhedron(MeshData{}, false);
  tsxhost::SetPlacement(to, pb);
  // Some offsets fall just inside or outside the reach of the listed accuracies: at 0.01 the reach
  // is 0.0105, so 0.0104 still coincides, while at 0.005 the reach is 0.0055.
  static const float kOffsets[] = {0.0004f, 0.0006f, 0.0014f, 0.004f, 0.0104f, 0.0054f, 0.6004f};
  for (int i = 0; i < carried; ++i) {
    FaceData f =
        first.faces[static_cast<std::size_t>(b.Int(0, static_cast<int>(first.faces.size()) - 1))];
    // Four faces in five are reversed, the orientation RingStart pairs by walking the second ring
    // backward.
    if (!b.Chance(5)) std::reverse(f.corners.begin(), f.corners.end());
    if (!f.corners.empty())
      std::rotate(f.corners.begin(),
                  f.corners.begin() + b.Int(0, static_cast<int>(f.corners.size()) - 1),
                  f.corners.end());
    f.holes.clear();
    for (tsxCORNER& c : f.corners) {
      Vec3f w{}, local{};
      // The first object's corner goes to world space by pa, then into the frame of an empty
      // object placed by pb, so under pb the new vertex lands at the same world point.
      meldra::LocalToWorld(from, first.vertices[static_cast<std::size_t>(c.vindex)], w);
      if (b.Chance(7)) {
        const float off = kOffsets[b.Int(0, 6)] * (b.Chance(2) ? 1.0f : -1.0f);
        (b.Chance(2) ? w.x : b.Chance(2) ? w.y : w.z) += off;
      }
      meldra::WorldToLocal(ctx, to, w, local);  // a zero factor leaves the point at the origin
      // Each carried corner gets a vertex of its own, even when the source face reuses one.
      c.vindex = static_cast<int32_t>(m.vertices.size());
      c.uvindex = -1;
      m.vertices.push_back(local);
    }
    // Inserted at a random index, so the junction face may be anywhere in the second object's
    // list.
    m.faces.insert(m.faces.begin() + b.Int(0, static_cast<int>(m.faces.size())), f);
  }
  tsxSobjDelete(from);
  tsxSobjDelete(to);
  // WorldToLocal reports through ctx; clearing the error keeps this setup from reaching the
  // searches that follow.
  ctx.ClearError();
  return m;
}

struct SearchRun {
  int32_t lastError = 0, face1 = -1, face2 = -1, start = -1;
  bool thrown = false;
  std::vector<Shown> shown;
  std::vector<TickSeen> ticks;
};

std::string Describe(const std::vector<TickSeen>& ticks) {
  std::ostringstream s;
  for (const TickSeen& t : ticks)
    s << " [" << t.steps << " " << t.tickCount << " " << t.caption << "]";
  return s.str();
}

// The start of a join with the literal search: estimate, "Preparing...", search.
SearchRun ReferenceSearch(tsxSOBJ first, tsxSOBJ second, const tsxhost::Faults& faults,
                          long abortAt, bool showInfo) {
  Display display;
  Progress progress;
  progress.abortAt = abortAt;
  progress.showInfo = showInfo;
  Views installed(&display, &progress);
  ResetState();
  state.FirstObject = first;
  state.SecondObject = second;
  tsxhost::SetFaults(faults);
  SearchRun r;
  try {
    // The same opening as the join: estimate steps, one "Preparing..." tick, tick count reset, so
    // the recorded ticks line up with the join's one for one.
    meldra::InitSteps(ctx, first, second);
    ctx.Tick(0, "Preparing...", 1);
    ctx.ResetTickCount();
    meldra_reference::FindJunction(state, ctx);
  } catch (const meldra::ConversionError&) {
    r.thrown = true;
  }
  // Faults are removed before the results are read, so reading state cannot trigger one.
  tsxhost::SetFaults({});
  r.lastError = ctx.LastError();
  r.face1 = state.JunctionFace1;
  r.face2 = state.JunctionFace2;
  r.start = state.JunctionStart;
  r.shown = display.shown;
  r.ticks = progress.ticks;
  // Cleared again so the join below starts from the state the literal search started from.
  ResetState();
  return r;
}

bool Finite(const Vec3f& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float Gap(const Vec3f& a, const Vec3f& b) {
  return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

float Size(const Vec3f& a) { return std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}); }

Vec3f World(tsxSOBJ obj, const MeshData& m, int32_t v) {
  Vec3f w{};
  meldra::LocalToWorld(obj, m.vertices[static_cast<std::size_t>(v)], w);
  return w;
}

// The finished third object against its sources: counts, indices, and every corner at
// the world position of the corner it came from (a welded one within the tolerance).
std::string CheckMerged(tsxSOBJ third, tsxSOBJ first, tsxSOBJ second) {
  const MeshData t = tsxhost::ReadMesh(third), a = tsxhost::ReadMesh(first),
                 b = tsxhost::ReadMesh(second);
  // Only called after a finished join, so both junction faces are valid indices.
  const std::size_t j1 = static_cast<std::size_t>(state.JunctionFace1);
  const std::size_t j2 = static_cast<std::size_t>(state.JunctionFace2);
  std::set<int32_t> dropped;
  // The second junction face's vertices are dropped in the merge; a set counts a repeated vertex
  // once. Example: 8 and 8 vertices with a quad of 4 distinct vertices give 12.
  for (const tsxCORNER& c : b.faces.at(j2).corners) dropped.insert(c.vindex);
  std::ostringstream why;
  if (t.vertices.size() != a.vertices.size() + b.vertices.size() - dropped.size())
    why << "vertices " << t.vertices.size() << " ";
  // Both junction faces disappear from the merged object.
  if (t.faces.size() != a.faces.size() + b.faces.size() - 2)
    why << "faces " << t.faces.size() << " ";
  if (t.uvs.size() != a.uvs.size() + b.uvs.size()) why << "uvs " << t.uvs.size() << " ";
  if (!why.str().empty()) return "merged counts: " + why.str();

  // A welded corner may move by up to the accuracy, plus a little for the half thousandth the
  // rounding adds; a negative accuracy counts as 0.
  const float tolerance = static_cast<float>(std::max(0.0, state.Accuracy)) + 0.0006f;
  const int32_t nv = static_cast<int32_t>(t.vertices.size()),
                nuv = static_cast<int32_t>(t.uvs.size());
  auto checkRing = [&](const std::vector<tsxCORNER>& got, const std::vector<tsxCORNER>& from,
                       tsxSOBJ source, const MeshData& sourceMesh, bool fromSecond,
                       std::size_t face) -> std::string {
    if (got.size() != from.size()) return "corner count of face " + std::to_string(face);
    for (std::size_t k = 0; k < got.size(); ++k) {
      const tsxCORNER& c = got[k];
      if (c.vindex < 0 || c.vindex >= nv)
        return "vertex index out of range in face " + std::to_string(face);
      if (c.uvindex < -1 || c.uvindex >= nuv)
        return "uv index out of range in face " + std::to_string(face);
      if (std::memcmp(c.data, from[k].data, sizeof c.data) != 0) return "corner data changed";
      const Vec3f want = World(source, sourceMesh, from[k].vindex);
      const Vec3f have = World(third, t, c.vindex);
      // Positions that are not finite cannot be compared and are skipped.
      if (!Finite(want) || !Finite(have)) continue;
      const bool welded = fromSecond && dropped.count(from[k].vindex) != 0;
      // The relative term allows single-precision error that grows with the coordinate's size.
      const float slack = (welded ? tolerance : 0.0f) + 1e-4f * (1.0f + Size(want));
      if (Gap(want, have) > slack) {
        std::ostringstream s;
        s << "face " << face << " corner " << k << " at (" << have.x << ", " << have.y << ", "
          << have.z << ") instead of (" << want.x << ", " << want.y << ", " << want.z << ")";
        return s.str();
      }
    }
    return {};
  };
  // f indexes the merged faces: the first object's faces without j1, then the second's without j2.
  // Example: five faces with j1 = 2 map 0, 1, 3, 4 to 0 .. 3, and the second's start at f = 4.
  std::size_t f = 0;
  for (std::size_t i = 0; i < a.faces.size(); ++i, ++f) {
    if (i == j1) {
      --f;
      continue;
    }
    if (auto e = checkRing(t.faces[f].corners, a.faces[i].corners, first, a, false, f); !e.empty())
      return e;
  }
  for (std::size_t i = 0; i < b.faces.size(); ++i, ++f) {
    if (i == j2) {
      --f;
      continue;
    }
    if (auto e = checkRing(t.faces[f].corners, b.faces[i].corners, second, b, true, f); !e.empty())
      return e;
    // Without hole support the merge need not carry holes, so they are compared only here.
    if (state.HolesSupported) {
      if (t.faces[f].holes.size() != b.faces[i].holes.size()) return "holes lost";
      for (std::size_t h = 0; h < b.faces[i].holes.size(); ++h)
        if (auto e = checkRing(t.faces[f].holes[h], b.faces[i].holes[h], second, b, true, f);
            !e.empty())
          return "hole: " + e;
    }
  }
  return {};
}

std::string Check(Bytes& b) {
  // Settings and faults first, so that the objects below do not shift them.
  static const double kAccuracies[] = {0.01, 0.01, 0.01, 0.0,   0.001,   0.003, 0.005, 0.1,
                                       0.6,  2.0,  1000, -0.01, -0.0004, 0.02,  3e6,   0.0105};
  // The list includes 0, negative values, 0.0105 and 3e6, whose 3e9 thousandths leave the int32
  // range.
  state.Accuracy = kAccuracies[b.Int(0, 15)];
  state.HolesSupported = !b.Chance(4);
  state.HostVersion = b.Chance(3) ? 320 : 410;
  const bool showInfo = !b.Chance(5);
  // A quarter of inputs click "Abort" at some tick between 1 and 70.
  const long abortAt = b.Chance(4) ? b.Int(1, 70) : 0;
  tsxhost::Faults faults;
  if (b.Chance(8)) faults.mallocFailAt = b.Int(1, 8);
  if (b.Chance(8)) {
    static const int kCodes[] = {-1, -16, -51, -7, -2};
    faults.faceCopyFailAt = b.Int(1, 14);
    faults.faceCopyCode = kCodes[b.Int(0, 4)];
  }
  faults.nodeCopyYieldsNothing = b.Chance(30);
  faults.getMaterialFails = b.Chance(10);

  const MeshData a = RandomObject(b, "a");
  const Placement pa = RandomPlacement(b);
  // One input in five places both objects alike.
  const Placement pb = b.Chance(5) ? pa : RandomPlacement(b);
  const MeshData second = SecondObject(b, a, pa, pb);

  meldra_fault::Pair pair;
  pair.first = tsxhost::CreatePolyhedron(a);
  pair.second = tsxhost::CreatePolyhedron(second);
  tsxhost::SetPlacement(pair.first, pa);
  tsxhost::SetPlacement(pair.second, pb);
  // Each object needs three faces to be picked; smaller ones must be refused with the matching
  // error below.
  const bool joinable = a.faces.size() >= 3 && second.faces.size() >= 3;

  SearchRun reference;
  if (joinable) reference = ReferenceSearch(pair.first, pair.second, faults, abortAt, showInfo);

  // Hashes and the host snapshot are taken after the literal search and before the join, so they
  // judge the join alone.
  const uint64_t hash1 = meldra_fault::ObjectHash(pair.first);
  const uint64_t hash2 = meldra_fault::ObjectHash(pair.second);
  const meldra_fault::HostSnapshot before = meldra_fault::HostSnapshot::Take();

  Display display;
  Progress progress;
  progress.abortAt = abortAt;
  progress.showInfo = showInfo;
  bool thrown = false;
  {
    Views installed(&display, &progress);
    ResetState();
    tsxhost::SetFaults(faults);
    try {
      meldra_fault::PickAndJoin(state, ctx, pair);
    } catch (const meldra::ConversionError&) {
      thrown = true;
    }
    tsxhost::SetFaults({});
  }
  const int32_t lastError = ctx.LastError();

  std::ostringstream why;
  // Whatever happened.
  if (meldra_fault::ObjectHash(pair.first) != hash1) why << "first object changed; ";
  if (meldra_fault::ObjectHash(pair.second) != hash2) why << "second object changed; ";
  const meldra_fault::HostSnapshot after = meldra_fault::HostSnapshot::Take();
  if (after.blocks != before.blocks) why << "host blocks leaked; ";
  if (after.faceCopies != before.faceCopies) why << "face copies leaked; ";
  // Hosts before 4.1 are never asked to release a material object: the join leaves them.
  if (state.HostVersion >= 410 ? after.materials != before.materials
                               : after.materials < before.materials)
    why << "material objects leaked; ";
  // After any outcome of a joinable pair both picks must be empty again.
  if (joinable && (state.FirstObject != 0 || state.SecondObject != 0)) why << "picks not emptied; ";
  if (ctx.AbortRequested()) why << "abort request left set; ";

  if (!joinable) {
    const int32_t code =
        a.faces.size() < 3 ? meldra::kErrFirstNotSuitable : meldra::kErrSecondNotSuitable;
    if (lastError != code || display.shown.size() != 1)
      why << "pick of a small object: " << lastError << "; ";
  } else if (!reference.thrown) {
    // The search part of the join against the literal search.
    const std::size_t n = reference.ticks.size();
    // The join's ticks must begin with exactly the literal search's; ticks after the search may
    // follow.
    if (progress.ticks.size() < n ||
        !std::equal(reference.ticks.begin(), reference.ticks.end(), progress.ticks.begin()))
      why << "search ticks differ:\n  literal" << Describe(reference.ticks) << "\n  join   "
          << Describe(progress.ticks) << "\n";
    if (thrown) why << "the join raised a conversion error the literal search did not; ";
    // When the literal search stopped, the join must stop with the same code, the same messages
    // and no tick beyond the search.
    if (reference.lastError != 0) {
      if (lastError != reference.lastError || display.shown != reference.shown ||
          progress.ticks.size() != n)
        why << "search stop differs: literal " << reference.lastError << ", join " << lastError
            << "; ";
    } else if (!thrown &&
               (state.JunctionFace1 != reference.face1 || state.JunctionFace2 != reference.face2 ||
                state.JunctionStart != reference.start)) {
      why << "junction differs: literal (" << reference.face1 << ", " << reference.face2 << ", "
          << reference.start << "), join (" << state.JunctionFace1 << ", " << state.JunctionFace2
          << ", " << state.JunctionStart << "); ";
    }
  }

  const std::vector<tsxSOBJ> all = tsxhost::AllObjects();
  if (joinable && lastError == 0 && !thrown) {
    // The merged object is expected as the third in the scene's list, after the two sources.
    if (all.size() != 3 || !tsxhost::InScene(all[2])) {
      why << "finished join without one new object; ";
    } else {
      if (!display.shown.empty()) why << "finished join showed a message; ";
      if (abortAt == 0) {
        // The join's ticks after the search: 6 of the merge, the material transfer's two
        // stages, "Finishing...".
        const std::size_t expected =
            reference.ticks.size() + 6 + 2 + a.faces.size() + second.faces.size() + 1;
        if (!reference.thrown && progress.ticks.size() != expected)
          why << "join ticks " << progress.ticks.size() << "; ";
      }
      if (auto e = CheckMerged(all[2], pair.first, pair.second); !e.empty()) why << e << "; ";
    }
  } else {
    // A join that did not finish must leave exactly the two sources in the scene.
    if (all != std::vector<tsxSOBJ>{pair.first, pair.second})
      why << "a stopped join left an object; ";
    if (!thrown && joinable) {
      const std::string last(meldra::MessageFor(lastError).text);
      // The last message shown must be the text that belongs to the error code.
      if (lastError == 0 || display.shown.empty() || display.shown.back().text != last)
        why << "stop " << lastError << " without its message; ";
    }
  }
  if (why.str().empty()) return {};
  std::ostringstream s;
  // The settings drawn from the bytes are appended, so a failure names the case it came from.
  s << why.str() << " [host " << state.HostVersion << ", accuracy " << state.Accuracy
    << ", abort at " << abortAt << ", malloc fails at " << faults.mallocFailAt
    << ", face copy fails at " << faults.faceCopyFailAt << ", last error " << lastError
    << ", thrown " << thrown << ", literal thrown " << reference.thrown << "]";
  return s.str();
}

}  // namespace

std::string CheckJoinBytes(const uint8_t* data, std::size_t size) {
  // Reset before and after, so no object or state of one input reaches the next.
  tsxhost::ResetScene();
  ResetState();
  Bytes bytes(data, size);
  std::string result = Check(bytes);
  tsxhost::ResetScene();
  ResetState();
  return result;
}

}  // namespace meldra_fuzz
