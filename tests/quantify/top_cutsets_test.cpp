#include "analysis/quantify/top_cutsets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace mcsq::quantify {
namespace {

// The selection against a stable sort of everything, on lists full of ties
// (frequencies drawn from a few values) and with NaNs, for n below, at and
// beyond the list's length.
TEST(TopCutsets, KeepsTheNMostFrequentInRankOrderWithTiesInOfferOrder) {
  std::vector<double> frequencies;
  std::uint64_t state = 12345;
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const auto draw = static_cast<int>(state >> 59);  // 0 .. 31
    frequencies.push_back(draw == 31 ? std::nan("") : draw * 0.125);
  }
  std::vector<std::size_t> sorted(frequencies.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
    if (std::isnan(frequencies[b])) return !std::isnan(frequencies[a]);
    return frequencies[a] > frequencies[b];
  });
  for (std::size_t n : {0u, 1u, 7u, 100u, 1999u, 2000u, 5000u}) {
    top_cutsets top(n);
    for (std::size_t i = 0; i < frequencies.size(); ++i) top.offer(frequencies[i], i);
    const auto ranked = top.take_ranked();
    ASSERT_EQ(ranked.size(), std::min(n, frequencies.size())) << n;
    for (std::size_t k = 0; k < ranked.size(); ++k) {
      ASSERT_EQ(ranked[k].position, sorted[k]) << "n = " << n << ", rank " << k + 1;
      EXPECT_EQ(std::isnan(ranked[k].frequency), std::isnan(frequencies[sorted[k]]));
    }
    EXPECT_TRUE(top.take_ranked().empty()) << n;
  }
}

}  // namespace
}  // namespace mcsq::quantify
