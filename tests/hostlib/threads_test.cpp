// The host library under several threads, each on objects of its own: creating,
// reading, changing, copying, adding to the scene, listing and deleting at once, with
// the heap, the face copies and the material objects shared. Built and run under
// ThreadSanitizer in CI; in the other builds it checks that nothing is lost or mixed up
// (every thread finds its own data, every count adds up).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tsxapi.h"
#include "tsxhost.hpp"

namespace {

using tsxhost::FaceData;
using tsxhost::Material;
using tsxhost::MeshData;

constexpr int kThreads = 4;

// A strip of `faces` quads, its vertices and texture coordinates marked by the thread
// and the round, so that another thread's data cannot pass for it; one normal per corner
// (the objects then hold attribute tables too) and two materials.
MeshData Strip(int thread, int round, int faces) {
  MeshData m;
  m.name = std::to_string(thread);
  m.name.append(":").append(std::to_string(round));
  const float mark = static_cast<float>(thread * 1000 + round);
  for (int i = 0; i <= faces; ++i) {
    m.vertices.push_back({static_cast<float>(i), 0.0f, mark});
    m.vertices.push_back({static_cast<float>(i), 1.0f, mark});
    m.uvs.push_back({static_cast<float>(i), mark});
  }
  for (int i = 0; i < faces; ++i) {
    FaceData f;
    const int v = 2 * i;
    for (const auto& [vi, uvi] : {std::pair{v, i}, {v + 2, i + 1}, {v + 3, i + 1}, {v + 1, i}}) {
      tsxCORNER c{};
      c.vindex = vi;
      c.uvindex = uvi;
      f.corners.push_back(c);
      m.attributes.normals.push_back({0.0f, 0.0f, i % 2 ? 1.0f : -1.0f});
    }
    f.material = static_cast<uint16_t>(i % 2);
    m.faces.push_back(f);
  }
  Material a, b;
  a.name = m.name + "a";
  b.name = m.name + "b";
  b.kd[0] = mark;
  m.materials = {a, b};
  return m;
}

// Bit for bit equal arrays of plain records.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The faces as vertex and texture coordinate indices and materials (a corner's data
// names its attribute record, which differs between an object and its source).
std::vector<std::vector<int32_t>> FaceIndices(const std::vector<FaceData>& faces) {
  std::vector<std::vector<int32_t>> out;
  for (const FaceData& f : faces) {
    out.push_back({f.material});
    for (const tsxCORNER& c : f.corners) out.back().insert(out.back().end(), {c.vindex, c.uvindex});
  }
  return out;
}

// The mesh's values, its corner data aside.
void ExpectSameValues(const MeshData& a, const MeshData& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_TRUE(SameBits(a.vertices, b.vertices));
  EXPECT_TRUE(SameBits(a.uvs, b.uvs));
  EXPECT_EQ(FaceIndices(a.faces), FaceIndices(b.faces));
  EXPECT_EQ(a.materials, b.materials);
  EXPECT_TRUE(SameBits(a.attributes.normals, b.attributes.normals));
}

struct Tally {
  long mallocs = 0;     // tsxMalloc calls made
  long faceCopies = 0;  // tsxFaceCopy calls made
  long sceneChanges = 0;
};

// One round of one thread: every kind of use of one object of its own and its copy.
void Round(int thread, int round, Tally& tally) {
  const int faces = 8 + round % 5;
  const MeshData mesh = Strip(thread, round, faces);
  const bool inScene = round % 2 == 0;
  const tsxSOBJ obj = tsxhost::CreatePolyhedron(mesh, inScene);
  ASSERT_NE(obj, 0u);
  tally.sceneChanges += inScene;
  ExpectSameValues(tsxhost::ReadMesh(obj), mesh);

  // New vertices through a heap block, handed over.
  const int n = tsxPolyhGetNbrVxs(obj);
  auto* vxs = static_cast<Vec3f*>(tsxMalloc(sizeof(Vec3f) * static_cast<std::size_t>(n)));
  ++tally.mallocs;
  ASSERT_NE(vxs, nullptr);
  std::memcpy(vxs, tsxPolyhGetVxArray(obj), sizeof(Vec3f) * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) vxs[i].z += 0.5f;
  ASSERT_EQ(tsxPolyhSetVxs(obj, n, vxs), tsxERR_SUCCESS);

  // The faces in reverse order, as copies handed over.
  tsxFACE** own = tsxPolyhGetFaceptrArray(obj);
  auto** copies = static_cast<tsxFACE**>(tsxMalloc(sizeof(tsxFACE*) * faces));
  ++tally.mallocs;
  ASSERT_NE(copies, nullptr);
  for (int i = 0; i < faces; ++i) {
    ASSERT_EQ(tsxFaceCopy(&copies[i], own[faces - 1 - i]), tsxERR_SUCCESS);
    ++tally.faceCopies;
  }
  ASSERT_EQ(tsxPolyhSetFaces(obj, faces, copies), tsxERR_SUCCESS);

  // Every face painted with the second material read back, then with a new one.
  tsxMATERIAL material = nullptr;
  ASSERT_EQ(tsxMaterialCreate(&material), tsxERR_SUCCESS);
  ASSERT_EQ(tsxPolyhGetMaterial(obj, 1, material), 1);
  for (int i = 0; i < faces; ++i) ASSERT_EQ(tsxPolyhPaintFace(obj, i, material, 0), tsxERR_SUCCESS);
  tsxMATERIAL fresh = nullptr;
  ASSERT_EQ(tsxMaterialCreateCopyActive(&fresh), tsxERR_SUCCESS);
  ASSERT_EQ(tsxPolyhPaintFace(obj, 0, fresh, 0), tsxERR_SUCCESS);
  tsxMaterialDestroy(fresh);
  tsxMaterialDestroy(material);

  const MeshData changed = tsxhost::ReadMesh(obj);
  ASSERT_EQ(changed.faces.size(), static_cast<std::size_t>(faces));
  ASSERT_EQ(changed.materials.size(), 3u);  // the active material joined the list
  EXPECT_EQ(changed.materials[2].name, "active");
  std::vector<FaceData> reversed(mesh.faces.rbegin(), mesh.faces.rend());
  for (int i = 0; i < faces; ++i) reversed[static_cast<std::size_t>(i)].material = i == 0 ? 2 : 1;
  EXPECT_EQ(FaceIndices(changed.faces), FaceIndices(reversed));
  // The corners' normals came along with the copied faces.
  std::vector<Vec3f> normals;
  for (int i = 0; i < faces; ++i)
    for (int k = 0; k < 4; ++k)
      normals.push_back(mesh.attributes.normals[static_cast<std::size_t>(4 * (faces - 1 - i) + k)]);
  EXPECT_TRUE(SameBits(changed.attributes.normals, normals));
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(changed.vertices[static_cast<std::size_t>(i)].z, mesh.vertices[0].z + 0.5f);

  // A copy, added to the scene, listed with the original, then both deleted.
  tsxSOBJ copy = 0;
  ASSERT_EQ(tsxGNodeCopy(obj, &copy), tsxERR_SUCCESS);
  ExpectSameValues(tsxhost::ReadMesh(copy), changed);
  ASSERT_EQ(tsxSceneAddObject(copy, 0), tsxERR_SUCCESS);
  ++tally.sceneChanges;
  const std::vector<tsxSOBJ> listed = tsxhost::SceneObjects();
  const auto at = [&listed](tsxSOBJ h) { return std::find(listed.begin(), listed.end(), h); };
  EXPECT_NE(at(copy), listed.end());
  if (inScene) {
    EXPECT_LT(at(obj), at(copy));  // in the order they entered the scene
  }
  EXPECT_EQ(at(obj) != listed.end(), inScene);
  EXPECT_EQ(tsxhost::InScene(obj), inScene);

  EXPECT_EQ(tsxSobjDelete(obj), tsxERR_SUCCESS);
  EXPECT_EQ(tsxSobjDelete(copy), tsxERR_SUCCESS);
  tally.sceneChanges += 1 + inScene;
  EXPECT_FALSE(tsxhost::Exists(obj));
  EXPECT_EQ(tsxPolyhGetVxArray(copy), nullptr);  // a stale handle reads as deleted
}

// Runs body(thread) on kThreads threads at once.
void OnThreads(const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (std::thread& t : threads) t.join();
}

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { tsxhost::ResetScene(); }
  void TearDown() override { tsxhost::ResetScene(); }
};

TEST_F(ThreadsTest, ThreadsUseObjectsOfTheirOwnAtOnce) {
  const std::size_t blocks = tsxhost::LiveBlocks(), bytes = tsxhost::LiveBytes(),
                    faceCopies = tsxhost::LiveFaceCopies(), materials = tsxhost::LiveMaterials();
  std::atomic<long> notified{0};
  tsxhost::SetSceneListener([&notified] { ++notified; });
  constexpr int kRounds = 40;
  std::vector<Tally> tallies(kThreads);
  OnThreads([&tallies](int t) {
    for (int r = 0; r < kRounds && !::testing::Test::HasFatalFailure(); ++r)
      Round(t, r, tallies[static_cast<std::size_t>(t)]);
  });
  ASSERT_FALSE(HasFatalFailure());
  Tally sum;
  for (const Tally& t : tallies) {
    sum.mallocs += t.mallocs;
    sum.faceCopies += t.faceCopies;
    sum.sceneChanges += t.sceneChanges;
  }
  // No count lost between threads, nothing left behind.
  EXPECT_EQ(tsxhost::MallocCalls(), sum.mallocs);
  EXPECT_EQ(tsxhost::FaceCopyCalls(), sum.faceCopies);
  EXPECT_EQ(notified.load(), sum.sceneChanges);
  EXPECT_TRUE(tsxhost::SceneObjects().empty());
  EXPECT_TRUE(tsxhost::AllObjects().empty());
  EXPECT_EQ(tsxhost::LiveBlocks(), blocks);
  EXPECT_EQ(tsxhost::LiveBytes(), bytes);
  EXPECT_EQ(tsxhost::LiveFaceCopies(), faceCopies);
  EXPECT_EQ(tsxhost::LiveMaterials(), materials);
}

// Handles issued at once are distinct and each finds its own object, while the table
// grows past several of its segments under threads that look their objects up.
TEST_F(ThreadsTest, HandlesIssuedAtOnceAreDistinctAndFindTheirObjects) {
  constexpr int kPerThread = 2500;
  std::vector<std::vector<tsxSOBJ>> made(kThreads);
  OnThreads([&made](int t) {
    std::vector<tsxSOBJ>& mine = made[static_cast<std::size_t>(t)];
    for (int i = 0; i < kPerThread; ++i) {
      const tsxSOBJ h = i % 3 == 0 ? tsxhost::CreateLight(i % 2 == 0)
                                   : tsxhost::CreatePolyhedron(Strip(t, i, 1), i % 2 == 0);
      ASSERT_NE(h, 0u);
      tsxhost::SetObjectName(h, std::to_string(t) + ":" + std::to_string(i));
      mine.push_back(h);
      // An earlier object of this thread is still found, and still its own.
      const tsxSOBJ back = mine[static_cast<std::size_t>(i / 2)];
      ASSERT_EQ(tsxhost::ObjectName(back), std::to_string(t) + ":" + std::to_string(i / 2));
      if (i % 50 == 49) {
        const std::vector<tsxSOBJ> all = tsxhost::AllObjects();
        ASSERT_TRUE(std::binary_search(all.begin(), all.end(), h));
      }
    }
  });
  ASSERT_FALSE(HasFatalFailure());
  std::set<tsxSOBJ> distinct;
  for (const auto& mine : made) distinct.insert(mine.begin(), mine.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(tsxhost::AllObjects().size(), distinct.size());
  // Half of each thread's objects entered the scene, in an order each thread's own
  // objects keep.
  const std::vector<tsxSOBJ> scene = tsxhost::SceneObjects();
  EXPECT_EQ(scene.size(), distinct.size() / 2);
  for (const auto& mine : made) {
    std::vector<tsxSOBJ> listed;
    for (const tsxSOBJ h : scene)
      if (std::binary_search(mine.begin(), mine.end(), h)) listed.push_back(h);
    std::vector<tsxSOBJ> added;
    for (std::size_t i = 0; i < mine.size(); i += 2) added.push_back(mine[i]);
    EXPECT_EQ(listed, added);
  }
  // Deleted at once, each thread its own.
  OnThreads([&made](int t) {
    for (const tsxSOBJ h : made[static_cast<std::size_t>(t)])
      EXPECT_EQ(tsxSobjDelete(h), tsxERR_SUCCESS);
  });
  EXPECT_TRUE(tsxhost::AllObjects().empty());
}

}  // namespace
