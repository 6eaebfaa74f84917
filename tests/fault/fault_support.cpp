#include "fault_support.hpp"

#include <cstring>
#include <string_view>

#include "errors.hpp"
#include "box.hpp"
#include "join.hpp"
#include "io/obj.hpp"

namespace meldra_fault {
namespace {

// FNV-1a, 64 bits: enough to tell a changed object from an unchanged one.
class Hasher {
 public:
  void Bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001B3ull;
  }
  template <class T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }
  void Text(std::string_view s) {
    Value(s.size());
    Bytes(s.data(), s.size());
  }
  void Corners(const std::vector<tsxCORNER>& corners) {
    Value(corners.size());
    for (const tsxCORNER& c : corners) Value(c);
  }
  uint64_t Get() const { return h_; }

 private:
  uint64_t h_ = 0xCBF29CE484222325ull;
};

tsxCORNER At(int32_t v, int32_t uv) {
  tsxCORNER c{};
  c.vindex = v;
  c.uvindex = uv;
  for (int i = 0; i < 8; ++i) c.data[i] = static_cast<uint8_t>(0x40 + v + i);
  return c;
}

// Box from lo to hi, vertex i at (i&1 ? hi.x : lo.x, i&2 ? hi.y : lo.y, i&4 ? hi.z : lo.z),
// six outward quads; face 0 is the bottom (z = lo), face 1 the top (z = hi).
tsxhost::MeshData Box(const std::string& name, Vec3f lo, Vec3f hi) {
  tsxhost::MeshData m;
  m.name = name;
  m.vertices = meldra_test::BoxVertices(lo, hi);
  for (int f = 0; f < 6; ++f) {
    tsxhost::FaceData face;
    for (int k = 0; k < 4; ++k) {
      // Every other face has texture coordinates, one per corner.
      int32_t uv = -1;
      if (f % 2 == 0) {
        uv = static_cast<int32_t>(m.uvs.size());
        m.uvs.push_back({0.125f * static_cast<float>(f), 0.25f * static_cast<float>(k)});
      }
      face.corners.push_back(At(meldra_test::kBoxQuads[f][k], uv));
    }
    face.material = static_cast<uint16_t>(f);
    m.faces.push_back(face);
  }
  for (int f = 0; f < 6; ++f) {
    tsxhost::Material mat;
    mat.name = name + "_" + std::to_string(f);
    mat.kd[0] = 0.1f * static_cast<float>(f);
    mat.kd[2] = name.size() * 0.05f;
    mat.ns = static_cast<float>(f * 10);
    m.materials.push_back(mat);
  }
  return m;
}

// A square hole in face `face` at height z, from c0 to c1 in x and y: four new vertices,
// walked against the face's own direction.
void AddHole(tsxhost::MeshData& m, int face, float c0, float c1, float z, bool reversed) {
  const int32_t base = static_cast<int32_t>(m.vertices.size());
  m.vertices.push_back({c0, c0, z});
  m.vertices.push_back({c1, c0, z});
  m.vertices.push_back({c1, c1, z});
  m.vertices.push_back({c0, c1, z});
  std::vector<tsxCORNER> hole;
  for (int k = 0; k < 4; ++k) {
    const int32_t uv = static_cast<int32_t>(m.uvs.size());
    m.uvs.push_back({0.9f, 0.1f * static_cast<float>(k)});
    hole.push_back(At(base + (reversed ? 3 - k : k), k == 2 ? -1 : uv));
  }
  m.faces[face].holes.push_back(hole);
}

}  // namespace

uint64_t ObjectHash(tsxSOBJ obj) {
  const tsxhost::MeshData m = tsxhost::ReadMesh(obj);
  Hasher h;
  h.Value(m.vertices.size());
  h.Bytes(m.vertices.data(), m.vertices.size() * sizeof(Vec3f));
  h.Value(m.uvs.size());
  h.Bytes(m.uvs.data(), m.uvs.size() * sizeof(tsxUV));
  h.Value(m.faces.size());
  for (const tsxhost::FaceData& f : m.faces) {
    h.Corners(f.corners);
    h.Value(f.holes.size());
    for (const auto& hole : f.holes) h.Corners(hole);
    h.Value(f.material);
  }
  h.Value(m.materials.size());
  for (const tsxhost::Material& mat : m.materials) {
    h.Text(mat.name);
    h.Value(mat.kd);
    h.Value(mat.ka);
    h.Value(mat.ks);
    h.Value(mat.ns);
    h.Value(mat.d);
    h.Text(mat.mapKd);
  }
  tsxTXMX transform{};
  tsxPolyhGetVxTxmx(obj, &transform);
  h.Value(transform);
  Vec3f axes{};
  tsxGNodeGetAxesPosition(obj, &axes);
  h.Value(axes);
  h.Value(tsxhost::InScene(obj));
  return h.Get();
}

HostSnapshot HostSnapshot::Take() {
  HostSnapshot s;
  s.blocks = tsxhost::LiveBlocks();
  s.faceCopies = tsxhost::LiveFaceCopies();
  s.materials = tsxhost::LiveMaterials();
  s.all = tsxhost::AllObjects();
  return s;
}

Pair LoadDemoPair() {
  Pair p;
  const tsxhost::ImportResult a = tsxhost::ReadObjFile(MELDRA_EXAMPLES_DIR "/pedestal.obj");
  const tsxhost::ImportResult b = tsxhost::ReadObjFile(MELDRA_EXAMPLES_DIR "/column.obj");
  if (!a.ok || !b.ok) return p;
  p.first = tsxhost::CreatePolyhedron(a.mesh);
  p.second = tsxhost::CreatePolyhedron(b.mesh);
  return p;
}

Pair MakeHoledPair() {
  tsxhost::MeshData slab = Box("slab", {0, 0, 0}, {4, 4, 1});
  AddHole(slab, 0, 1, 3, 0, false);
  AddHole(slab, 0, 1.25f, 1.5f, 0, true);  // two holes in one face
  tsxhost::Material extra;
  extra.name = "unused";
  extra.kd[1] = 1;
  slab.materials.push_back(extra);

  // The post's bottom (local z = 0) sits on the slab's top once placed at (2, 2, 1).
  tsxhost::MeshData post = Box("post", {-2, -2, 0}, {2, 2, 2});
  AddHole(post, 1, -1, 1, 2, true);
  AddHole(post, 2, -1.5f, -1, -2, false);  // a hole whose corners lie off the face: data only

  Pair p;
  p.first = tsxhost::CreatePolyhedron(slab);
  p.second = tsxhost::CreatePolyhedron(post);
  tsxhost::Placement slabAt;
  slabAt.translation = {0.5f, -0.25f, 0};
  tsxhost::SetPlacement(p.first, slabAt);
  tsxhost::Placement postAt;
  postAt.rotationDegrees = {0, 0, 90};
  postAt.translation = {2.5f, 1.75f, 1};
  tsxhost::SetPlacement(p.second, postAt);
  return p;
}

bool PickAndJoin(meldra::ToolState& state, meldra::RunContext& ctx, const Pair& pair) {
  tsxhost::SetSelection(pair.first);
  meldra::PickFirstObject(state, ctx);
  if (ctx.LastError() != 0) return false;
  tsxhost::SetSelection(pair.second);
  meldra::PickSecondObject(state, ctx);
  if (ctx.LastError() != 0) return false;
  meldra::RunJoinHandler(state, ctx);
  return true;
}

}  // namespace meldra_fault
