// Every corner of a part with everything it carries, and the comparison of two parts
// corner by corner to the limits a viewer cannot tell apart: normals within 1 degree,
// texture coordinates within 1e-5, colours within 1/255.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tsxhost.hpp"

namespace meldra_test {

struct CornerValues {
  Vec3f p, n;                   // n (0, 0, 0): the part has no normals
  std::vector<tsxUV> uvs;       // channel 0 first
  std::array<float, 4> colour;  // white where the part has none
};

inline std::vector<CornerValues> Corners(const tsxhost::MeshData& m) {
  std::vector<CornerValues> out;
  std::size_t i = 0;
  for (const auto& f : m.faces)
    for (const tsxCORNER& c : f.corners) {
      CornerValues v;
      v.p = m.vertices.at(static_cast<std::size_t>(c.vindex));
      v.n = m.attributes.normals.empty() ? Vec3f{0, 0, 0} : m.attributes.normals.at(i);
      v.uvs.push_back(c.uvindex >= 0 ? m.uvs.at(static_cast<std::size_t>(c.uvindex)) : tsxUV{0, 0});
      for (const auto& ch : m.attributes.uvChannels) v.uvs.push_back(ch.at(i));
      v.colour = m.attributes.colors.empty() ? std::array<float, 4>{1, 1, 1, 1}
                                             : m.attributes.colors.at(i);
      out.push_back(v);
      ++i;
    }
  return out;
}

// What two corners must share to be one.
struct Limits {
  double place = 0;          // largest difference of a coordinate (0: bit for bit)
  bool normals = true;       // compared within 1 degree
  std::size_t channels = 8;  // the first this many texture coordinate channels compared
  bool colours = true;       // compared within 1/255
  bool count = true;         // as many corners (not where one side is triangulated)
};

inline std::ostream& operator<<(std::ostream& o, const CornerValues& c) {
  o << "corner at (" << c.p.x << ", " << c.p.y << ", " << c.p.z << ") normal (" << c.n.x << ", "
    << c.n.y << ", " << c.n.z << ") uv";
  for (const tsxUV& t : c.uvs) o << " (" << t.u << ", " << t.v << ")";
  return o << " colour (" << c.colour[0] << ", " << c.colour[1] << ", " << c.colour[2] << ", "
           << c.colour[3] << ")";
}

inline bool SamePlace(const Vec3f& a, const Vec3f& b, double place) {
  return std::fabs(a.x - b.x) <= place && std::fabs(a.y - b.y) <= place &&
         std::fabs(a.z - b.z) <= place;
}

inline bool SameDirection(const Vec3f& a, const Vec3f& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z >= std::cos(M_PI / 180.0);
}

inline bool Matches(const CornerValues& a, const CornerValues& b, const Limits& l = {}) {
  if (!SamePlace(a.p, b.p, l.place)) return false;
  if (l.normals && !SameDirection(a.n, b.n)) return false;
  const std::size_t channels = std::min(l.channels, a.uvs.size());
  if (channels != std::min(l.channels, b.uvs.size())) return false;
  for (std::size_t k = 0; k < channels; ++k)
    if (std::fabs(a.uvs[k].u - b.uvs[k].u) > 1e-5 || std::fabs(a.uvs[k].v - b.uvs[k].v) > 1e-5)
      return false;
  if (l.colours)
    for (int k = 0; k < 4; ++k)
      if (std::fabs(a.colour[k] - b.colour[k]) > 1.0 / 255 + 1e-6) return false;
  return true;
}

// Every corner of got has a corner of want at its place with the same values, and the
// other way round.
inline void ExpectSameCorners(const std::vector<CornerValues>& w,
                              const std::vector<CornerValues>& g, const std::string& what,
                              const Limits& limits = {}) {
  if (limits.count) {
    EXPECT_EQ(w.size(), g.size()) << what;
  }
  // The number of corners of from that in lacks; the first of them goes into first.
  auto missing = [&](const std::vector<CornerValues>& from, const std::vector<CornerValues>& in,
                     std::ostringstream& first) {
    std::size_t n = 0;
    for (const auto& c : from) {
      bool found = false;
      for (const auto& d : in) found = found || Matches(c, d, limits);
      if (!found && n++ == 0) first << ", the first " << c;
    }
    return n;
  };
  std::ostringstream extra, lost;
  EXPECT_EQ(missing(g, w, extra), 0u)
      << what << ": corners that the source does not have" << extra.str();
  EXPECT_EQ(missing(w, g, lost), 0u) << what << ": corners of the source lost" << lost.str();
}

inline void ExpectSameCorners(const tsxhost::MeshData& want, const tsxhost::MeshData& got,
                              const std::string& what, const Limits& limits = {}) {
  if (limits.channels > 1) {
    EXPECT_EQ(want.attributes.uvChannels.size(), got.attributes.uvChannels.size()) << what;
  }
  if (limits.normals) {
    EXPECT_EQ(want.attributes.normals.empty(), got.attributes.normals.empty()) << what;
  }
  if (limits.colours) {
    EXPECT_EQ(want.attributes.colors.empty(), got.attributes.colors.empty()) << what;
  }
  ExpectSameCorners(Corners(want), Corners(got), what, limits);
}

}  // namespace meldra_test
