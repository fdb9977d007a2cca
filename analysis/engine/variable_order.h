#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mcsq::engine {

/// `var_at_level` (the variable at each level, from the top) as the int
/// array both libraries take, or nothing when it is not a permutation of
/// the `n` variables.
inline std::optional<std::vector<int>> as_permutation(std::span<const std::uint32_t> var_at_level,
                                                      std::size_t n) {
  if (var_at_level.size() != n) return std::nullopt;
  std::vector<int> order;
  order.reserve(n);
  std::vector<char> placed(n, 0);
  for (std::uint32_t v : var_at_level) {
    if (v >= n || placed[v]) return std::nullopt;
    placed[v] = 1;
    order.push_back(static_cast<int>(v));
  }
  return order;
}

}  // namespace mcsq::engine
