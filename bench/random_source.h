#pragma once

#include <cmath>
#include <cstdint>

namespace bench {

/// splitmix64: small, fast and the same on every platform, so that a seed
/// gives the same generated model everywhere.
struct random_source {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  double log_uniform(double lo, double hi) { return lo * std::pow(hi / lo, uniform()); }
};

}  // namespace bench
