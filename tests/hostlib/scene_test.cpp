// The scene behind the C interface: handles, copies, hand-over and accounting,
// materials, settings and fault injection.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tsxapi.h"
#include "tsxhost.hpp"
#include "mesh_compare.hpp"

namespace {

using tsxhost::FaceData;
using tsxhost::Material;
using tsxhost::MeshData;

// Fixture that starts each test from a reset scene and records the host's live counters. TearDown
// requires every counter back at its recorded value, so each test must free, or hand to the host,
// every block, face copy and material it makes.
class SceneTest : public ::testing::Test {
 protected:
  // Reset comes first so the baseline is taken with no objects alive. Reset keeps the accounting
  // (see FaultInjection), so the baseline is read rather than assumed to be zero.
  void SetUp() override {
    tsxhost::ResetScene();
    blocks = tsxhost::LiveBlocks();
    bytes = tsxhost::LiveBytes();
    copies = tsxhost::LiveFaceCopies();
    materials = tsxhost::LiveMaterials();
  }
  void TearDown() override {
    // Nothing a test made may stay allocated.
    EXPECT_EQ(tsxhost::LiveBlocks(), blocks);
    EXPECT_EQ(tsxhost::LiveBytes(), bytes);
    EXPECT_EQ(tsxhost::LiveFaceCopies(), copies);
    EXPECT_EQ(tsxhost::LiveMaterials(), materials);
    // The checks run before the reset, so blocks an object still holds must already be out of the
    // live counts. The reset then clears objects, listener, faults and settings for the next test.
    tsxhost::ResetScene();
  }
  // Baselines from SetUp. Tests compare against them as offsets, for example blocks + 3 after
  // three tsxMalloc calls.
  std::size_t blocks = 0, bytes = 0, copies = 0, materials = 0;
};

// Builds a corner whose eight data bytes run tag, tag+1, …, tag+7. For example, Corner(3, 0, 1)
// carries bytes 1 to 8, so a copy that drops or mixes corner data fails the comparisons.
tsxCORNER Corner(int v, int uv, uint8_t tag = 0) {
  tsxCORNER c{};
  c.vindex = v;
  c.uvindex = uv;
  // tag + i is an int; the cast to uint8_t keeps it modulo 256.
  for (int i = 0; i < 8; ++i) c.data[i] = static_cast<uint8_t>(tag + i);
  return c;
}

// Two faces, the second with two holes; vertices, uvs and materials distinct so that a
// reordering shows.
MeshData SampleMesh() {
  // Each value is distinct so a reordering shows: vertex i is (i, i/2, -i) and uv i is (0.1i, 1 -
  // 0.1i).
  MeshData m;
  m.name = "sample";
  for (int i = 0; i < 12; ++i)
    m.vertices.push_back(
        {static_cast<float>(i), static_cast<float>(i) * 0.5f, -static_cast<float>(i)});
  for (int i = 0; i < 5; ++i)
    m.uvs.push_back({0.1f * static_cast<float>(i), 1.0f - 0.1f * static_cast<float>(i)});
  FaceData a;
  // Face a lists vertices 3, 1, 2 out of order and uses material 1, which is blue in the list set
  // at the end.
  a.corners = {Corner(3, 0, 1), Corner(1, 1, 2), Corner(2, -1, 3)};
  a.material = 1;
  FaceData b;
  b.corners = {Corner(0, 4), Corner(4, 3), Corner(5, 2), Corner(6, 1)};
  // Hole 0 is vertices 7, 8, 9 and hole 1 is 10, 11, 9, sharing vertex 9. Later tests check that
  // hole 1 still starts at 10 and hole 0 at 7.
  b.holes = {{Corner(7, -1), Corner(8, -1), Corner(9, -1)},
             {Corner(10, 0), Corner(11, 1), Corner(9, 2)}};
  b.material = 0;
  m.faces = {a, b};
  Material red;
  red.name = "red";
  red.kd[0] = 1.0f;
  Material blue;
  blue.name = "blue";
  blue.kd[2] = 1.0f;
  // Only blue has a texture name, so a lost mapKd shows in the comparison.
  blue.mapKd = "blue.png";
  m.materials = {red, blue};
  return m;
}

using meldra_test::ExpectSameMesh;

TEST_F(SceneTest, CreateAndReadKeepEverything) {
  const MeshData m = SampleMesh();
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  ASSERT_NE(obj, 0u);
  // Only the low byte of the type is compared; any bits above it are ignored.
  EXPECT_EQ(tsxSobjGetType(obj) & 0xFF, tsxSOBJ_POLYHEDRON);
  EXPECT_EQ(tsxPolyhGetNbrVxs(obj), 12);
  EXPECT_EQ(tsxPolyhGetNbrUV(obj), 5);
  EXPECT_EQ(tsxPolyhGetNbrFaces(obj), 2);
  // Face 1 is face b of SampleMesh: four corners and two holes, with hole 1 starting at vertex 10.
  tsxFACE* f = tsxPolyhGetFaceptrArray(obj)[1];
  EXPECT_EQ(f->nbrCorners, 4);
  EXPECT_EQ(tsxFaceGetNbrHoles(f), 2);
  EXPECT_EQ(tsxFaceGetHoleptrArray(f)[1]->corners[0].vindex, 10);
  // ReadMesh rebuilds a MeshData from the C records, so this is a full round trip through the C
  // interface.
  ExpectSameMesh(tsxhost::ReadMesh(obj), m);
  EXPECT_EQ(tsxhost::ReadMesh(obj).name, "sample");
}

TEST_F(SceneTest, CopyKeepsOrderAndIsIndependent) {
  const MeshData m = SampleMesh();
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  // The third vector (5, 6, 7) is the one the test later reads back as the copy's axes position.
  tsxhost::SetPlacement(obj, {{2, 3, 4}, {10, 20, 30}, {5, 6, 7}});
  tsxSOBJ copy = 0;
  // The copy is made outside the scene: InScene is false and the scene list still holds only obj.
  ASSERT_EQ(tsxGNodeCopy(obj, &copy), tsxERR_SUCCESS);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, obj);
  EXPECT_FALSE(tsxhost::InScene(copy));
  EXPECT_EQ(tsxhost::SceneObjects(), std::vector<tsxSOBJ>{obj});
  ExpectSameMesh(tsxhost::ReadMesh(copy), m);
  tsxTXMX a, b;
  tsxPolyhGetVxTxmx(obj, &a);
  tsxPolyhGetVxTxmx(copy, &b);
  // The copy's vertex transform must match the original byte for byte.
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  Vec3f axes{};
  ASSERT_EQ(tsxGNodeGetAxesPosition(copy, &axes), tsxERR_SUCCESS);
  EXPECT_EQ(axes.x, 5.0f);
  EXPECT_EQ(axes.z, 7.0f);

  // Own arrays and own face records.
  EXPECT_NE(tsxPolyhGetVxArray(copy), tsxPolyhGetVxArray(obj));
  EXPECT_NE(tsxPolyhGetFaceptrArray(copy)[1], tsxPolyhGetFaceptrArray(obj)[1]);
  // Writing into the copy's vertex array and into one of its hole corners must leave obj
  // unchanged, which proves the copy is deep.
  tsxPolyhGetVxArray(copy)[0].x = 99.0f;
  tsxPolyhGetFaceptrArray(copy)[1]->holes[0]->corners[0].vindex = 0;
  ExpectSameMesh(tsxhost::ReadMesh(obj), m);

  // Adding appends, so the scene order is obj then copy.
  ASSERT_EQ(tsxSceneAddObject(copy, 0), tsxERR_SUCCESS);
  EXPECT_EQ(tsxhost::SceneObjects(), (std::vector<tsxSOBJ>{obj, copy}));
  tsxSobjDelete(obj);
  EXPECT_EQ(tsxPolyhGetNbrFaces(copy), 2);
  // Hole 1 was not written above, so it still holds the original vertex 10 after obj is gone.
  EXPECT_EQ(tsxPolyhGetFaceptrArray(copy)[1]->holes[1]->corners[0].vindex, 10);
}

// Handles come from a sequence that even ResetScene does not restart: deleted, later and
// afterReset all differ.
TEST_F(SceneTest, StaleHandlesAnswerAsGone) {
  const tsxSOBJ deleted = tsxhost::CreatePolyhedron(SampleMesh());
  ASSERT_EQ(tsxSobjDelete(deleted), tsxERR_SUCCESS);
  const tsxSOBJ later = tsxhost::CreatePolyhedron(SampleMesh());
  EXPECT_NE(later, deleted) << "handles are never reused";
  tsxhost::ResetScene();
  const tsxSOBJ afterReset = tsxhost::CreatePolyhedron(SampleMesh());
  EXPECT_NE(afterReset, later);
  EXPECT_NE(afterReset, deleted);

  tsxMATERIAL mat = nullptr;
  tsxMaterialCreate(&mat);
  // Handles tested: one deleted, one dropped by the reset, 0, one far past any issued, and all
  // ones. Every call must fail softly.
  for (tsxSOBJ h : {deleted, later, tsxSOBJ{0}, afterReset + 1000, tsxSOBJ{0xFFFFFFFFu}}) {
    SCOPED_TRACE(h);
    EXPECT_FALSE(tsxhost::Exists(h));
    EXPECT_EQ(tsxSobjGetType(h), 0);
    EXPECT_EQ(tsxPolyhGetVxArray(h), nullptr);
    EXPECT_EQ(tsxPolyhGetUVArray(h), nullptr);
    EXPECT_EQ(tsxPolyhGetFaceptrArray(h), nullptr);
    EXPECT_EQ(tsxPolyhGetNbrVxs(h), 0);
    EXPECT_EQ(tsxPolyhGetNbrUV(h), 0);
    EXPECT_EQ(tsxPolyhGetNbrFaces(h), 0);
    tsxTXMX m;
    // The 0x55 fill makes an untouched matrix visible. The call must return its argument and still
    // write 1 at [0][0] and 0 at [0][3], as an identity matrix has.
    std::memset(&m, 0x55, sizeof m);
    EXPECT_EQ(tsxPolyhGetVxTxmx(h, &m), &m);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[0][3], 0.0f);
    Vec3f p{7, 7, 7};
    // A failing call leaves the output untouched, so p.x stays 7.
    EXPECT_NE(tsxGNodeGetAxesPosition(h, &p), tsxERR_SUCCESS);
    EXPECT_EQ(p.x, 7.0f);
    // Prefilled with 1234 so that a failed copy visibly leaves the out value alone.
    tsxSOBJ copy = 1234;
    EXPECT_NE(tsxGNodeCopy(h, &copy), tsxERR_SUCCESS);
    EXPECT_EQ(copy, 1234u);
    EXPECT_NE(tsxSceneAddObject(h, 0), tsxERR_SUCCESS);
    EXPECT_NE(tsxSobjDelete(h), tsxERR_SUCCESS);
    // GetMaterial answers 0 on failure and 1 on success.
    EXPECT_EQ(tsxPolyhGetMaterial(h, 0, mat), 0);
    EXPECT_NE(tsxPolyhPaintFace(h, 0, mat, 0), tsxERR_SUCCESS);
    EXPECT_NE(tsxPolyhMarkGeomChange(h), tsxERR_SUCCESS);
    EXPECT_TRUE(tsxhost::ReadMesh(h).faces.empty());
  }
  tsxMaterialDestroy(mat);
}

// A light has its own type, compared here without masking. Polyhedron queries answer it as they
// answer a gone object, yet copying it works and keeps the type.
TEST_F(SceneTest, LightIsNoPolyhedron) {
  const tsxSOBJ light = tsxhost::CreateLight();
  EXPECT_EQ(tsxSobjGetType(light), tsxSOBJ_LIGHT);
  EXPECT_EQ(tsxPolyhGetNbrFaces(light), 0);
  EXPECT_EQ(tsxPolyhGetVxArray(light), nullptr);
  tsxSOBJ copy = 0;
  ASSERT_EQ(tsxGNodeCopy(light, &copy), tsxERR_SUCCESS);
  EXPECT_EQ(tsxSobjGetType(copy), tsxSOBJ_LIGHT);
}

TEST_F(SceneTest, EmptyPolyhedronStillHasArrays) {
  // A nil vertex array means "object gone", so a live empty object must not answer nil.
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(MeshData{});
  EXPECT_NE(tsxPolyhGetVxArray(obj), nullptr);
  EXPECT_NE(tsxPolyhGetFaceptrArray(obj), nullptr);
  // A null array is accepted here only because the count is 0. With count 3 the same null gives
  // tsxERR_NULL_PTR.
  ASSERT_EQ(tsxPolyhSetVxs(obj, 0, nullptr), tsxERR_SUCCESS);
  EXPECT_NE(tsxPolyhGetVxArray(obj), nullptr);
}

// Arrays from tsxMalloc passed to the Set calls change owner. Afterwards they no longer count as
// live, and the object uses the very pointers passed.
TEST_F(SceneTest, SetOperationsTakeArraysOver) {
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(SampleMesh());
  auto* vxs = static_cast<Vec3f*>(tsxMalloc(3 * sizeof(Vec3f)));
  // A zero-size request still yields a block. It counts in LiveBlocks but adds nothing to
  // LiveBytes.
  auto* uvs = static_cast<tsxUV*>(tsxMalloc(0));
  auto** faces = static_cast<tsxFACE**>(tsxMalloc(2 * sizeof(tsxFACE*)));
  EXPECT_EQ(tsxhost::LiveBlocks(), blocks + 3);
  // Worked count: 3 Vec3f plus 2 face pointers. The zero-size uv block adds no bytes.
  EXPECT_EQ(tsxhost::LiveBytes(), bytes + 3 * sizeof(Vec3f) + 2 * sizeof(tsxFACE*));
  vxs[0] = {1, 2, 3};
  vxs[1] = {4, 5, 6};
  vxs[2] = {7, 8, 9};
  tsxFACE* const* src = tsxPolyhGetFaceptrArray(obj);
  // The copies are stored in reverse, so faces[0] holds face 1. The ReadMesh checks below show the
  // order passed is kept.
  ASSERT_EQ(tsxFaceCopy(&faces[0], src[1]), tsxERR_SUCCESS);
  ASSERT_EQ(tsxFaceCopy(&faces[1], src[0]), tsxERR_SUCCESS);
  EXPECT_EQ(tsxhost::LiveFaceCopies(), copies + 2);

  EXPECT_EQ(tsxPolyhSetVxs(obj, 3, vxs), tsxERR_SUCCESS);
  EXPECT_EQ(tsxPolyhSetUVArray(obj, 0, uvs), tsxERR_SUCCESS);
  EXPECT_EQ(tsxPolyhSetFaces(obj, 2, faces), tsxERR_SUCCESS);
  // After the three hand-overs, every counter is back at its baseline, including both face copies.
  EXPECT_EQ(tsxhost::LiveBlocks(), blocks);
  EXPECT_EQ(tsxhost::LiveBytes(), bytes);
  EXPECT_EQ(tsxhost::LiveFaceCopies(), copies);
  EXPECT_EQ(tsxPolyhGetVxArray(obj), vxs);
  EXPECT_EQ(tsxPolyhGetFaceptrArray(obj), faces);
  EXPECT_EQ(tsxPolyhGetNbrVxs(obj), 3);
  EXPECT_EQ(tsxPolyhGetNbrUV(obj), 0);
  const MeshData now = tsxhost::ReadMesh(obj);
  ASSERT_EQ(now.faces.size(), 2u);
  EXPECT_EQ(now.faces[0], SampleMesh().faces[1]);
  EXPECT_EQ(now.faces[1], SampleMesh().faces[0]);

  // A block the host owns now is not the caller's to free: ignored, accounting unchanged.
  tsxFree(vxs);
  EXPECT_EQ(tsxhost::LiveBlocks(), blocks);
  // The ignored free left the host's array readable, with its last vertex still (7, 8, 9).
  EXPECT_EQ(tsxPolyhGetVxArray(obj)[2].z, 9.0f);
  // Replacing an array releases the old one (the sanitizer build sees a leak otherwise).
  auto* more = static_cast<Vec3f*>(tsxMalloc(sizeof(Vec3f)));
  more[0] = {0, 0, 0};
  // The old three-vertex array is released by this call. The new one is handed over, so TearDown's
  // counts hold without a free.
  EXPECT_EQ(tsxPolyhSetVxs(obj, 1, more), tsxERR_SUCCESS);
}

TEST_F(SceneTest, SetOperationsRefuseWhatTheHostDidNotHandOut) {
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(SampleMesh());
  std::vector<Vec3f> foreign(3);
  auto* small = static_cast<Vec3f*>(tsxMalloc(2 * sizeof(Vec3f)));
  // A pointer the host never handed out is refused even with a valid count.
  EXPECT_EQ(tsxPolyhSetVxs(obj, 3, foreign.data()), tsxERR_BAD_INPUT);
  // Two Vec3f cannot hold three, so the block's recorded size is checked against the count.
  EXPECT_EQ(tsxPolyhSetVxs(obj, 3, small), tsxERR_BAD_INPUT) << "block too small for 3";
  EXPECT_EQ(tsxPolyhSetVxs(obj, -1, small), tsxERR_BAD_INPUT);
  // A null array with a nonzero count is reported as tsxERR_NULL_PTR, not tsxERR_BAD_INPUT.
  EXPECT_EQ(tsxPolyhSetVxs(obj, 3, nullptr), tsxERR_NULL_PTR);
  // No refused call changed the object's vertex count.
  EXPECT_EQ(tsxPolyhGetNbrVxs(obj), 12);
  EXPECT_EQ(tsxhost::LiveBlocks(), blocks + 1) << "refused blocks stay the caller's";
  tsxFree(small);

  // Faces: each must be a live face copy, listed once; the object's own records are not.
  tsxFACE* const* own = tsxPolyhGetFaceptrArray(obj);
  auto** faces = static_cast<tsxFACE**>(tsxMalloc(2 * sizeof(tsxFACE*)));
  ASSERT_EQ(tsxFaceCopy(&faces[0], own[0]), tsxERR_SUCCESS);
  // The object's own face record is not a copy, so the whole list is refused.
  faces[1] = own[1];
  EXPECT_EQ(tsxPolyhSetFaces(obj, 2, faces), tsxERR_BAD_INPUT);
  // The same copy listed twice is refused as well.
  faces[1] = faces[0];
  EXPECT_EQ(tsxPolyhSetFaces(obj, 2, faces), tsxERR_BAD_INPUT);
  // The refusals freed nothing: the one copy is still live and stays the caller's to release.
  EXPECT_EQ(tsxhost::LiveFaceCopies(), copies + 1);
  EXPECT_EQ(tsxPolyhGetNbrFaces(obj), 2);
  EXPECT_EQ(tsxPolyhGetFaceptrArray(obj), own);
  tsxFaceFree(faces[0]);
  tsxFree(faces);
}

// The IDs fail with tsxERR_BAD_ID, yet the host still takes and releases both arrays and the face
// copy. The test frees none of them, and TearDown expects the baseline.
TEST_F(SceneTest, HandOverToAGoneObjectReleasesTheArrays) {
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(SampleMesh());
  auto** faces = static_cast<tsxFACE**>(tsxMalloc(sizeof(tsxFACE*)));
  ASSERT_EQ(tsxFaceCopy(&faces[0], tsxPolyhGetFaceptrArray(obj)[0]), tsxERR_SUCCESS);
  auto* vxs = static_cast<Vec3f*>(tsxMalloc(sizeof(Vec3f)));
  tsxSobjDelete(obj);
  EXPECT_EQ(tsxPolyhSetVxs(obj, 1, vxs), tsxERR_BAD_ID);
  EXPECT_EQ(tsxPolyhSetFaces(obj, 1, faces), tsxERR_BAD_ID);
  // TearDown checks that nothing stays live.
}

TEST_F(SceneTest, FaceCopyIsDeepAndFreeable) {
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(SampleMesh());
  tsxFACE* src = tsxPolyhGetFaceptrArray(obj)[1];
  tsxFACE* copy = nullptr;
  ASSERT_EQ(tsxFaceCopy(&copy, src), tsxERR_SUCCESS);
  ASSERT_NE(copy, src);
  EXPECT_EQ(copy->nbrCorners, 4);
  EXPECT_EQ(copy->materialIndex, src->materialIndex);
  ASSERT_EQ(tsxFaceGetNbrHoles(copy), 2);
  EXPECT_NE(copy->corners, src->corners);
  EXPECT_NE(copy->holes[0], src->holes[0]);
  // Hole 1 matches byte for byte, including each corner's data bytes.
  EXPECT_EQ(0, std::memcmp(copy->holes[1]->corners, src->holes[1]->corners, 3 * sizeof(tsxCORNER)));
  copy->corners[0].vindex = 77;
  copy->holes[0]->corners[0].vindex = 77;
  // Face b's first corner is vertex 0 and its hole 0 starts at vertex 7, both untouched by the
  // writes to the copy.
  EXPECT_EQ(src->corners[0].vindex, 0);
  EXPECT_EQ(src->holes[0]->corners[0].vindex, 7);
  EXPECT_EQ(tsxhost::LiveFaceCopies(), copies + 1);

  tsxFaceFree(src);  // not a copy: ignored
  EXPECT_EQ(tsxPolyhGetFaceptrArray(obj)[1], src);
  tsxFaceFree(copy);
  tsxFaceFree(copy);  // already released: ignored
  tsxFaceFree(nullptr);
  EXPECT_EQ(tsxhost::LiveFaceCopies(), copies);
  // A null destination and a null source each give tsxERR_NULL_PTR.
  EXPECT_EQ(tsxFaceCopy(nullptr, src), tsxERR_NULL_PTR);
  EXPECT_EQ(tsxFaceCopy(&copy, nullptr), tsxERR_NULL_PTR);
}

TEST_F(SceneTest, ManyFaceCopiesAndLargeOnes) {
  // Enough copies to fill several slabs of the face pool, plus one face too large for a
  // shared slab; released in a mixed order.
  MeshData m = SampleMesh();
  FaceData big;
  big.corners = {Corner(0, -1), Corner(1, -1), Corner(2, -1)};
  // 300 holes of 1000 corners each give 300000 hole corners in one face.
  big.holes.assign(300, std::vector<tsxCORNER>(1000, Corner(3, -1)));
  m.faces.push_back(big);
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  tsxFACE* const* src = tsxPolyhGetFaceptrArray(obj);
  const int n = 200000;
  std::vector<tsxFACE*> made(n + 1);
  // Index i % 2 alternates face a and face b, so even entries copy face a and odd entries copy
  // face b.
  for (int i = 0; i < n; ++i) ASSERT_EQ(tsxFaceCopy(&made[i], src[i % 2]), tsxERR_SUCCESS);
  ASSERT_EQ(tsxFaceCopy(&made[n], src[2]), tsxERR_SUCCESS);
  EXPECT_EQ(made[n]->holes[299]->nbrCorners, 1000);
  EXPECT_EQ(tsxhost::LiveFaceCopies(), copies + n + 1);
  // A pointer into a copy that is not the copy itself is not released.
  tsxFaceFree(reinterpret_cast<tsxFACE*>(made[5]->corners));
  // Offsets 8 and 40 point inside a copy. Like the corner pointer above, they are not the start of
  // a copy and must not release it.
  tsxFaceFree(reinterpret_cast<tsxFACE*>(reinterpret_cast<char*>(made[6]) + 8));
  tsxFaceFree(reinterpret_cast<tsxFACE*>(reinterpret_cast<char*>(made[n]) + 40));
  EXPECT_EQ(tsxhost::LiveFaceCopies(), copies + n + 1);
  // Every other copy freed, the rest handed to an object that is then deleted.
  auto** kept = static_cast<tsxFACE**>(tsxMalloc(sizeof(tsxFACE*) * (n / 2 + 1)));
  int k = 0;
  for (int i = 0; i <= n; ++i) {
    // Odd entries, all copies of face b, are freed. The kept ones are copies of face a, followed
    // by the big one.
    if (i % 2 == 1)
      tsxFaceFree(made[i]);
    else
      kept[k++] = made[i];
  }
  EXPECT_EQ(tsxhost::LiveFaceCopies(), copies + static_cast<std::size_t>(k));
  tsxSOBJ copy = 0;
  ASSERT_EQ(tsxGNodeCopy(obj, &copy), tsxERR_SUCCESS);
  // The kept copies go to a fresh copy of obj, leaving obj's own faces as they were.
  ASSERT_EQ(tsxPolyhSetFaces(copy, k, kept), tsxERR_SUCCESS);
  // kept[1] is made[2], a copy of face a, so faces[1] must equal m.faces[0].
  EXPECT_EQ(tsxhost::ReadMesh(copy).faces.back(), big);
  EXPECT_EQ(tsxhost::ReadMesh(copy).faces[1], m.faces[0]);
  // Deleting the object releases all 100001 handed-over copies and the pointer array, so TearDown
  // sees the baseline.
  tsxSobjDelete(copy);
  // The pool keeps working after its slabs went back.
  tsxFACE* again = nullptr;
  ASSERT_EQ(tsxFaceCopy(&again, src[1]), tsxERR_SUCCESS);
  tsxFaceFree(again);
}

TEST_F(SceneTest, MallocZeroAndFree) {
  void* a = tsxMalloc(0);
  void* b = tsxMalloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(tsxhost::LiveBlocks(), blocks + 2);
  // Two zero-size blocks, each distinct and non-null, add two blocks but no bytes.
  EXPECT_EQ(tsxhost::LiveBytes(), bytes);
  void* c = tsxMalloc(100);
  EXPECT_EQ(tsxhost::LiveBytes(), bytes + 100);
  // A null free is ignored.
  tsxFree(nullptr);
  tsxFree(a);
  tsxFree(a);  // a second free of one block is ignored
  tsxFree(b);
  tsxFree(c);
  int onStack = 0;
  tsxFree(&onStack);  // never handed out: ignored
}

TEST_F(SceneTest, FaultInjection) {
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(SampleMesh());
  tsxFACE* src = tsxPolyhGetFaceptrArray(obj)[0];

  tsxhost::Faults faults;
  // The counts start at SetFaults. Only the second tsxMalloc and the second tsxFaceCopy fail, the
  // copy with faceCopyCode.
  faults.mallocFailAt = 2;
  faults.faceCopyFailAt = 2;
  faults.faceCopyCode = tsxERR_NO_MEM;
  tsxhost::SetFaults(faults);
  void* first = tsxMalloc(8);
  void* second = tsxMalloc(8);
  void* third = tsxMalloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  // The failed call counts too, making 3 calls, though it left no block.
  EXPECT_EQ(tsxhost::MallocCalls(), 3);
  tsxFree(first);
  tsxFree(third);

  tsxFACE* slot1 = nullptr;
  // The slot is prefilled with a marker value that is only compared, never dereferenced, so a
  // write by the failed copy would show.
  tsxFACE* slot2 = reinterpret_cast<tsxFACE*>(0x1);
  EXPECT_EQ(tsxFaceCopy(&slot1, src), tsxERR_SUCCESS);
  EXPECT_EQ(tsxFaceCopy(&slot2, src), tsxERR_NO_MEM);
  EXPECT_EQ(slot2, reinterpret_cast<tsxFACE*>(0x1)) << "a failed copy leaves the slot alone";
  EXPECT_EQ(tsxhost::FaceCopyCalls(), 2);
  tsxFaceFree(slot1);

  // SetFaults restarts the counters.
  tsxhost::SetFaults(faults);
  EXPECT_EQ(tsxhost::MallocCalls(), 0);
  void* again = tsxMalloc(1);
  EXPECT_NE(again, nullptr);
  // After the restart the second call fails again, as mallocFailAt is still 2.
  EXPECT_EQ(tsxMalloc(1), nullptr);
  tsxFree(again);

  // Clearing the faults turns the counted failures off before the two switches are set.
  faults = {};
  faults.nodeCopyYieldsNothing = true;
  faults.getMaterialFails = true;
  tsxhost::SetFaults(faults);
  tsxSOBJ copy = 0;
  EXPECT_NE(tsxGNodeCopy(obj, &copy), tsxERR_SUCCESS);
  EXPECT_EQ(copy, 0u);
  tsxMATERIAL mat = nullptr;
  tsxMaterialCreate(&mat);
  EXPECT_EQ(tsxPolyhGetMaterial(obj, 0, mat), 0);

  // ResetScene restores the faults but keeps the accounting (a leak stays visible).
  void* leaked = tsxMalloc(4);
  tsxhost::ResetScene();
  // The unfreed block survives the reset in the accounting.
  EXPECT_EQ(tsxhost::LiveBlocks(), blocks + 1);
  const tsxSOBJ fresh = tsxhost::CreatePolyhedron(SampleMesh());
  // After the reset, node copies and GetMaterial work again.
  EXPECT_EQ(tsxGNodeCopy(fresh, &copy), tsxERR_SUCCESS);
  EXPECT_EQ(tsxPolyhGetMaterial(fresh, 0, mat), 1);
  tsxFree(leaked);
  tsxMaterialDestroy(mat);
}

TEST_F(SceneTest, GetMaterialFillsListEntries) {
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(SampleMesh());
  tsxMATERIAL mat = nullptr;
  ASSERT_EQ(tsxMaterialCreate(&mat), tsxERR_SUCCESS);
  EXPECT_EQ(tsxhost::LiveMaterials(), materials + 1);
  // Fills mat with list entry 1, blue, and answers 1.
  ASSERT_EQ(tsxPolyhGetMaterial(obj, 1, mat), 1);
  // Paint face 0 with what was read: list entry 1 again, no new entry.
  ASSERT_EQ(tsxPolyhPaintFace(obj, 0, mat, 0), tsxERR_SUCCESS);
  EXPECT_EQ(tsxPolyhGetFaceptrArray(obj)[0]->materialIndex, 1);
  EXPECT_EQ(tsxhost::ReadMesh(obj).materials.size(), 2u);
  // 2 is one past the last entry. Negative and large indices are refused the same way.
  for (int index : {2, -1, 65535, 1 << 20})
    EXPECT_EQ(tsxPolyhGetMaterial(obj, index, mat), 0) << index;
  tsxMaterialDestroy(mat);
  tsxMaterialDestroy(mat);  // already destroyed: ignored
  EXPECT_EQ(tsxhost::LiveMaterials(), materials);
}

TEST_F(SceneTest, PaintDedupesValuesAndKeepsThemFixed) {
  MeshData m = SampleMesh();
  // Eight faces: SampleMesh's two plus six copies of face a.
  for (int i = 0; i < 6; ++i) m.faces.push_back(m.faces[0]);
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  Material active;
  active.name = "active";
  active.kd[1] = 0.25f;
  tsxhost::SetActiveMaterial(active);
  tsxMATERIAL a = nullptr, b = nullptr;
  tsxMaterialCreateCopyActive(&a);
  tsxMaterialCreate(&b);  // default values: not in the list yet either
  // Odd faces get the active values and even faces the default ones. Each value is appended once,
  // so the list grows from 2 to 4 entries.
  for (int f = 0; f < 8; ++f)
    ASSERT_EQ(tsxPolyhPaintFace(obj, f, f % 2 ? a : b, 0), tsxERR_SUCCESS);
  MeshData now = tsxhost::ReadMesh(obj);
  ASSERT_EQ(now.materials.size(), 4u) << "two new values, each added once";
  EXPECT_EQ(now.materials[now.faces[1].material], active);
  EXPECT_EQ(now.materials[now.faces[0].material], Material{});
  EXPECT_EQ(now.faces[3].material, now.faces[1].material);

  // Refilling the working material changes no painted face.
  ASSERT_EQ(tsxPolyhGetMaterial(obj, 0, a), 1);
  now = tsxhost::ReadMesh(obj);
  EXPECT_EQ(now.materials[now.faces[1].material], active);
  // Painting with values the list holds reuses the entry.
  ASSERT_EQ(tsxPolyhPaintFace(obj, 7, a, 0), tsxERR_SUCCESS);
  now = tsxhost::ReadMesh(obj);
  EXPECT_EQ(now.materials.size(), 4u);
  EXPECT_EQ(now.faces[7].material, 0);

  // With 8 faces, index 8 is one past the end.
  EXPECT_EQ(tsxPolyhPaintFace(obj, 8, a, 0), tsxERR_OUT_OF_RANGE);
  EXPECT_EQ(tsxPolyhPaintFace(obj, -1, a, 0), tsxERR_OUT_OF_RANGE);
  EXPECT_EQ(tsxPolyhInitializeMaterials(obj), tsxERR_SUCCESS);
  EXPECT_EQ(tsxhost::ReadMesh(obj).materials.size(), 4u) << "initialising keeps the list";
  tsxMaterialDestroy(a);
  tsxMaterialDestroy(b);
}

TEST_F(SceneTest, PaintWithManyDistinctValues) {
  // Every face its own value: each paint adds one entry, found again by value after.
  MeshData m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  FaceData f;
  f.corners = {Corner(0, -1), Corner(1, -1), Corner(2, -1)};
  // m has no materials, so the list starts empty and the i-th new value becomes entry i.
  m.faces.assign(60000, f);
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(m);
  for (int i = 0; i < 60000; ++i) {
    Material v;
    v.name = std::to_string(i);
    // The name is "m" followed by i; for example, i = 42 gives "m42". Each value differs only by
    // name.
    v.name.insert(v.name.begin(), 'm');
    tsxhost::SetActiveMaterial(v);
    tsxMATERIAL mat = nullptr;
    tsxMaterialCreateCopyActive(&mat);
    ASSERT_EQ(tsxPolyhPaintFace(obj, i, mat, 0), tsxERR_SUCCESS);
    tsxMaterialDestroy(mat);
  }
  tsxMATERIAL mat = nullptr;
  tsxMaterialCreate(&mat);
  // Entry 12345 is "m12345". Painting face 0 with it must find that entry among 60000 rather than
  // add a new one.
  ASSERT_EQ(tsxPolyhGetMaterial(obj, 12345, mat), 1);
  ASSERT_EQ(tsxPolyhPaintFace(obj, 0, mat, 0), tsxERR_SUCCESS);
  tsxMaterialDestroy(mat);
  const MeshData now = tsxhost::ReadMesh(obj);
  EXPECT_EQ(now.materials.size(), 60000u);
  EXPECT_EQ(now.faces[0].material, 12345);
  EXPECT_EQ(now.faces[59999].material, 59999);
  EXPECT_EQ(now.materials[59999].name, "m59999");
}

// The test expects 410 and 0 as defaults. SetVersion overrides them until the next ResetScene.
TEST_F(SceneTest, SettingsSelectionAndListener) {
  int16_t first = 0, second = 7;
  tsxGetTsVersionNbrs(&first, &second);
  EXPECT_EQ(first, 410);
  EXPECT_EQ(second, 0);
  tsxhost::SetVersion(320, 5);
  tsxGetTsVersionNbrs(&first, &second);
  EXPECT_EQ(first, 320);
  EXPECT_EQ(second, 5);
  EXPECT_EQ(tsxGetMainViewHwnd(), 0u);
  tsxhost::SetMainViewHwnd(0xABCD);
  EXPECT_EQ(tsxGetMainViewHwnd(), 0xABCDu);

  int calls = 0;
  // The listener fires on each scene change: creation into the scene, adding and deleting. It does
  // not fire for creation with false, or for adding an object already present.
  tsxhost::SetSceneListener([&calls] { ++calls; });
  const tsxSOBJ a = tsxhost::CreatePolyhedron(SampleMesh());
  EXPECT_EQ(calls, 1);
  const tsxSOBJ b = tsxhost::CreatePolyhedron(SampleMesh(), false);
  EXPECT_EQ(calls, 1);
  tsxSceneAddObject(b, 0);
  EXPECT_EQ(calls, 2);
  tsxSceneAddObject(b, 0);  // already there: nothing changes
  EXPECT_EQ(calls, 2);
  tsxhost::SetSelection(b);
  EXPECT_EQ(tsxGetCurrentSelection(), b);
  tsxSobjDelete(b);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(tsxGetCurrentSelection(), 0u) << "a deleted object is no longer selected";
  EXPECT_EQ(tsxhost::SceneObjects(), std::vector<tsxSOBJ>{a});

  // The reset restores version and view-handle defaults and drops the listener.
  tsxhost::ResetScene();
  EXPECT_EQ(calls, 3) << "the reset drops the listener without calling it";
  tsxhost::CreatePolyhedron(SampleMesh());
  EXPECT_EQ(calls, 3);
  tsxGetTsVersionNbrs(&first, &second);
  EXPECT_EQ(first, 410);
  EXPECT_EQ(tsxGetMainViewHwnd(), 0u);
  // Objects from before the reset are gone; only the one just created remains.
  EXPECT_TRUE(tsxhost::AllObjects().size() == 1);
}

// A face of 32767 corners is accepted. One of 32768 makes CreatePolyhedron answer 0, with no
// object made.
TEST_F(SceneTest, RefusesMeshesTheRecordsCannotHold) {
  MeshData m;
  m.vertices.assign(3, Vec3f{0, 0, 0});
  FaceData f;
  f.corners.assign(32768, Corner(0, -1));
  m.faces.push_back(f);
  EXPECT_EQ(tsxhost::CreatePolyhedron(m), 0u);
  m.faces[0].corners.resize(32767);
  EXPECT_NE(tsxhost::CreatePolyhedron(m), 0u);
}

// One working material refilled from list entries and painted face after face, as the
// material transfer does: every face gets the entry of the values it was painted with,
// whatever changed in between (the entry read, the target's list, the material object).
TEST_F(SceneTest, PaintFollowsEveryChangeOfTheWorkingMaterial) {
  MeshData target = SampleMesh();  // list: red, blue
  // Eight faces in all, so faces 0 to 7 are paintable.
  for (int i = 0; i < 6; ++i) target.faces.push_back(target.faces[0]);
  const tsxSOBJ source = tsxhost::CreatePolyhedron(SampleMesh());
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(target);
  Material green;
  green.name = "green";
  green.kd[1] = 1.0f;
  tsxhost::SetActiveMaterial(green);
  tsxMATERIAL mat = nullptr;
  ASSERT_EQ(tsxMaterialCreate(&mat), tsxERR_SUCCESS);
  struct Step {
    int readEntry;  // entry of source read into the material; -1: replaced by a copy of the active
                    // one
    int face;       // face of obj painted with it
    int expectedIndex;  // the face's list index after the paint
  };
  // Trace: the first step reads blue (entry 1) and face 0 gets 1. At {-1, 5, 2}, green is new and
  // becomes entry 2. At {-1, 6, 2}, a fresh copy of the same green finds entry 2 again. The last
  // step repaints face 0 from 1 to 2.
  const Step steps[] = {
      {1, 0, 1},  {1, 1, 1}, {0, 2, 0},
      {0, 3, 0},  {1, 4, 1}, {-1, 5, 2},  // a new value: a new entry
      {-1, 6, 2}, {0, 7, 0}, {-1, 0, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.face);
    if (step.readEntry >= 0) {
      ASSERT_EQ(tsxPolyhGetMaterial(source, step.readEntry, mat), 1);
    } else {
      // The old material is destroyed before it is replaced, so none stays live for TearDown.
      tsxMaterialDestroy(mat);
      ASSERT_EQ(tsxMaterialCreateCopyActive(&mat), tsxERR_SUCCESS);
    }
    ASSERT_EQ(tsxPolyhPaintFace(obj, step.face, mat, 0), tsxERR_SUCCESS);
    EXPECT_EQ(tsxPolyhGetFaceptrArray(obj)[step.face]->materialIndex, step.expectedIndex);
  }
  // Of all the steps, only green added an entry.
  EXPECT_EQ(tsxhost::ReadMesh(obj).materials.size(), 3u);
  EXPECT_EQ(tsxhost::ReadMesh(obj).materials[2], green);
  // Read from the painted object itself after its list grew: the entry as it is now.
  ASSERT_EQ(tsxPolyhGetMaterial(obj, 2, mat), 1);
  // The source's list was red and blue, so green is appended there as entry 2.
  ASSERT_EQ(tsxPolyhPaintFace(source, 0, mat, 0), tsxERR_SUCCESS);
  EXPECT_EQ(tsxhost::ReadMesh(source).materials.size(), 3u);
  EXPECT_EQ(tsxPolyhGetFaceptrArray(source)[0]->materialIndex, 2);
  tsxMaterialDestroy(mat);
}

}  // namespace
