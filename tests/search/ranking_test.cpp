// The ranking against the selection sort it must reproduce, ties above all.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ranking.hpp"
#include "reference_search.hpp"

namespace {

std::vector<int32_t> Fast(std::vector<int32_t> d) {
  std::vector<int32_t> r(d.size(), -1);
  meldra::RankFaces(d.data(), r.data(), static_cast<int32_t>(d.size()));
  return r;
}

std::vector<int32_t> Literal(std::vector<int32_t> d) {
  std::vector<int32_t> r(d.size(), -1);
  meldra_reference::SelectionRank(d.data(), r.data(), static_cast<int32_t>(d.size()));
  return r;
}

TEST(Ranking, TiesTakeOwnPositionElseLowestNumbered) {
  const struct {
    std::vector<int32_t> distances;
    std::vector<int32_t> ranking;
  } cases[] = {
      {{0, 5, 0, 5, 0}, {0, 2, 4, 3, 1}},
      {{}, {}},
      {{7}, {0}},
      {{3, 1, 2}, {1, 2, 0}},
      // Face 1 was placed at position 0; position 1 then takes the lowest of the rest.
      {{1, 0, 1, 1}, {1, 0, 2, 3}},
      {{2, 2, 1, 2}, {2, 1, 0, 3}},
      {{4, 4, 4, 4}, {0, 1, 2, 3}},
      {{9, 3, 3, 3, 3, 3}, {1, 2, 3, 4, 5, 0}},
      {{3, 3, 3, 3, 3, 0}, {5, 1, 2, 3, 4, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Literal(c.distances), c.ranking);
    EXPECT_EQ(Fast(c.distances), c.ranking);
  }
}

TEST(Ranking, MatchesSelectionSortOnRandomDistances) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20000; ++round) {
    const int n = std::uniform_int_distribution<int>(0, 40)(rng);
    // Few distinct values so that groups of equals are the rule, not the exception.
    const int spread = std::uniform_int_distribution<int>(1, round % 3 == 0 ? 200 : 6)(rng);
    std::vector<int32_t> d(n);
    for (auto& v : d) v = std::uniform_int_distribution<int>(0, spread)(rng);
    if (round % 7 == 0 && n > 0) d[0] = meldra::kTakenMarker - 1;
    if (round % 11 == 0 && n > 1) d[1] = -5;  // below every other
    ASSERT_EQ(Fast(d), Literal(d)) << "round " << round;
  }
}

}  // namespace
