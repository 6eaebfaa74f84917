// Exact comparison of two meshes as data: floats bit for bit, faces, materials.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "tsxhost.hpp"

namespace meldra_test {

inline void ExpectSameMesh(const tsxhost::MeshData& a, const tsxhost::MeshData& b) {
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  EXPECT_EQ(0, std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vec3f)));
  ASSERT_EQ(a.uvs.size(), b.uvs.size());
  EXPECT_EQ(0, std::memcmp(a.uvs.data(), b.uvs.data(), a.uvs.size() * sizeof(tsxUV)));
  EXPECT_EQ(a.faces, b.faces);
  EXPECT_EQ(a.materials, b.materials);
}

}  // namespace meldra_test
