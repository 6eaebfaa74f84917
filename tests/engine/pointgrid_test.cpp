// The point grid against a literal scan, and the union-find against connected
// components found by brute force.
#include "pointgrid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "unionfind.hpp"

namespace {

using meldra::PointGrid;
using meldra::UnionFind;

struct GridCase {
  const char* name;
  double cell;
  double radius;
  double spread;  // points in [-spread, spread]^3
  bool planar;    // z = 0
};

// Some points no cell number holds: huge, infinite, not a number.
Vec3f Odd(int k) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Vec3f odd[] = {{3e38f, 0, 0}, {-inf, 1, 1}, {nan, 0, 0}, {0, 0, 2e38f}};
  return odd[k % 4];
}

bool InBox(const Vec3f& p, const Vec3f& c, double r) {
  return std::fabs(double{p.x} - c.x) <= r && std::fabs(double{p.y} - c.y) <= r &&
         std::fabs(double{p.z} - c.z) <= r;
}

// Every member within the radius of a look is offered, far members always, none twice;
// built and added members alike, and the same looks give the same visits.
TEST(PointGrid, OffersEveryPointWithinTheRadius) {
  const GridCase cases[] = {
      {"fine cells", 0.08, 0.01, 1.0, false},
      {"cells of the radius", 0.5, 0.5, 4.0, false},
      {"coarse cells", 10.0, 0.2, 3.0, false},
      {"plane", 0.3, 0.05, 2.0, true},
      {"far from the origin", 0.08, 0.01, 1.0e6, false},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-c.spread, c.spread);
    std::vector<Vec3f> points;
    for (int i = 0; i < 3000; ++i) {
      Vec3f p{static_cast<float>(coord(rng)), static_cast<float>(coord(rng)),
              c.planar ? 0.0f : static_cast<float>(coord(rng))};
      if (i % 10 == 3) p = points[i / 2];  // some points twice
      if (i % 500 == 7) p = Odd(i);
      points.push_back(p);
    }
    // The first two thirds built at once, the rest added one by one.
    const int32_t builtCount = 2000;
    std::vector<int32_t> built(builtCount);
    for (int32_t i = 0; i < builtCount; ++i) built[i] = i;
    PointGrid grid(c.cell);
    grid.Build(built.data(), built.size(), [&](int32_t id) { return points[id]; });
    for (int32_t i = builtCount; i < static_cast<int32_t>(points.size()); ++i)
      grid.Add(i, points[i]);
    EXPECT_EQ(grid.Size(), points.size());

    for (int look = 0; look < 400; ++look) {
      // Looks at members and at points between them.
      const Vec3f at = look % 2
                           ? points[(look * 37) % points.size()]
                           : Vec3f{static_cast<float>(coord(rng)), static_cast<float>(coord(rng)),
                                   c.planar ? 0.0f : static_cast<float>(coord(rng))};
      std::vector<int32_t> seen;
      grid.ForNear(at, c.radius, [&](int32_t id) { seen.push_back(id); });
      std::vector<int32_t> again;
      grid.ForNear(at, c.radius, [&](int32_t id) { again.push_back(id); });
      EXPECT_EQ(seen, again);
      const std::set<int32_t> offered(seen.begin(), seen.end());
      EXPECT_EQ(offered.size(), seen.size()) << "an id offered twice";
      for (int32_t i = 0; i < static_cast<int32_t>(points.size()); ++i) {
        const Vec3f& p = points[i];
        const bool far = !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) ||
                         std::fabs(p.x) > 1e30f || std::fabs(p.z) > 1e30f;
        if (far || InBox(p, at, c.radius))
          ASSERT_TRUE(offered.count(i)) << "point " << i << " missed, look " << look;
      }
    }
  }
}

// A look beyond cell numbers, or wider than the grid has members, offers every member.
TEST(PointGrid, LooksWiderThanTheGridOfferEveryMember) {
  std::vector<Vec3f> points;
  for (int i = 0; i < 50; ++i) points.push_back({static_cast<float>(i), 0.0f, 0.0f});
  std::vector<int32_t> ids(points.size());
  for (int32_t i = 0; i < static_cast<int32_t>(ids.size()); ++i) ids[i] = i;
  PointGrid grid(1.0);
  grid.Build(ids.data(), 40, [&](int32_t id) { return points[id]; });
  for (int32_t i = 40; i < 50; ++i) grid.Add(i, points[i]);
  const struct {
    const char* name;
    double lo[3], hi[3];
  } boxes[] = {
      {"beyond cell numbers", {-1e300, -1, -1}, {1e300, 1, 1}},
      {"more cells than members", {-100, -100, -100}, {100, 100, 100}},
      {"not a number", {std::nan(""), 0, 0}, {1, 1, 1}},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.name);
    std::vector<int32_t> seen;
    grid.ForBox(b.lo, b.hi, [&](int32_t id) { seen.push_back(id); });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, ids);
  }
  grid.Clear();
  int visits = 0;
  grid.ForNear({0, 0, 0}, 1.0, [&](int32_t) { ++visits; });
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(grid.Size(), 0u);
  // Refilled after a clear: only what was added since comes back, though the ids share
  // a cell with ones added before it.
  PointGrid coarse(10.0);
  for (int32_t i = 40; i < 50; ++i) coarse.Add(i, points[i]);
  coarse.Clear();
  for (int32_t i : {45, 44}) coarse.Add(i, points[i]);
  std::vector<int32_t> seen;
  coarse.ForNear(points[44], 0.5, [&](int32_t id) { seen.push_back(id); });
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int32_t>{44, 45}));
}

// Representatives: Unite keeps the lowest member of each union whatever the order of the
// unions; Attach keeps the one named.
TEST(UnionFind, LowestMemberStandsForEachUnion) {
  const struct {
    const char* name;
    int n;
    std::vector<std::pair<int32_t, int32_t>> unions;
  } cases[] = {
      {"none", 4, {}},
      {"a chain, high to low", 6, {{5, 4}, {4, 3}, {3, 2}, {2, 1}}},
      {"a chain, low to high", 6, {{0, 1}, {1, 2}, {2, 3}}},
      {"two groups joined late", 8, {{7, 6}, {5, 4}, {6, 5}, {3, 7}, {1, 2}}},
      {"repeats and self", 5, {{2, 2}, {3, 4}, {4, 3}, {3, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnionFind u(c.n);
    std::vector<std::set<int32_t>> groups(c.n);
    for (int32_t i = 0; i < c.n; ++i) groups[i] = {i};
    for (const auto& [a, b] : c.unions) {
      const bool apart = !groups[a].count(b);
      EXPECT_EQ(u.Unite(a, b), apart);
      if (!apart) continue;
      std::set<int32_t> joined = groups[a];
      joined.insert(groups[b].begin(), groups[b].end());
      for (int32_t m : joined) groups[m] = joined;
    }
    for (int32_t i = 0; i < c.n; ++i) EXPECT_EQ(u.Find(i), *groups[i].begin()) << "member " << i;
  }

  UnionFind u(3);
  const int32_t added = u.Add();
  EXPECT_EQ(added, 3);
  EXPECT_EQ(u.Size(), 4u);
  u.Unite(1, 2);
  u.Attach(0, 3);  // 0 under the new member, which stands for both
  EXPECT_EQ(u.Find(0), 3);
  EXPECT_EQ(u.Find(3), 3);
  u.Attach(1, 0);  // into 0's union: its representative, 3, stands for all
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(u.Find(i), 3) << "member " << i;
  u.Reset(2);
  EXPECT_EQ(u.Find(1), 1);
}

}  // namespace
