// Exact comparison of two meshes as data: floats bit for bit, faces, materials.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "tsxhost.hpp"

namespace meldra_test {

inline void ExpectSameMesh(const tsxhost::MeshData& a, const tsxhost::MeshData& b) {
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  // memcmp is never handed the nil data of an empty array.
  EXPECT_TRUE(a.vertices.empty() || std::memcmp(a.vertices.data(), b.vertices.data(),
                                                a.vertices.size() * sizeof(Vec3f)) == 0);
  ASSERT_EQ(a.uvs.size(), b.uvs.size());
  EXPECT_TRUE(a.uvs.empty() ||
              std::memcmp(a.uvs.data(), b.uvs.data(), a.uvs.size() * sizeof(tsxUV)) == 0);
  EXPECT_EQ(a.faces, b.faces);
  EXPECT_EQ(a.materials, b.materials);
}

}  // namespace meldra_test
