#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/quantify/construction_rules.h"

namespace mcsq::quantify::detail {

/// The walks of the whole list at once from FALSE that the construction from
/// the least-span order makes: the first in that order, and, once that one
/// has outgrown its limit, one more in the order that FORCE reaches from the
/// other start (`span_order`'s `other`). The second walk is given up as soon
/// as it holds `other_start_growth` times the live nodes that the first held
/// when it had reached as many rows, or when it outgrows the limit itself.
class one_pass_walks {
 public:
  /// `other` is the second walk's order; none when it is empty or the same
  /// as `first`. `rows` is the number of rows a walk reaches at most.
  one_pass_walks(std::vector<std::uint32_t> first, std::vector<std::uint32_t> other,
                 std::size_t rows, const construction_limits& limits = engine::default_limits)
      : first_(std::move(first)),
        other_(std::move(other)),
        other_start_growth_(limits.other_start_growth),
        stride_(std::max<std::size_t>(1, rows / limits.one_pass_trace_points)) {
    if (other_ == first_) other_.clear();
  }

  /// Whether the walk under way is to be given up, with `live` nodes once
  /// `rows_ended` rows have ended: past `limit`, or for the second walk past
  /// its share of what the first held there.
  bool outgrown(std::size_t rows_ended, std::size_t live, std::size_t limit) {
    if (live > limit) return true;
    if (!second_) {
      if (trace_.empty() || rows_ended >= trace_.back().first + stride_) {
        trace_.emplace_back(rows_ended, live);
      }
      return false;
    }
    auto at = std::upper_bound(trace_.begin(), trace_.end(), std::make_pair(rows_ended, SIZE_MAX));
    return at != trace_.begin() && live > other_start_growth_ * std::prev(at)->second;
  }

  /// The order for the second walk, once the first is given up; empty when
  /// there is none to make (the first was the only one, or the second has
  /// been given up too).
  std::vector<std::uint32_t> next() {
    if (second_ || other_.empty()) return {};
    second_ = true;
    return std::move(other_);
  }

  /// Whether the second walk was made; the construction then goes on in
  /// `first_order()`.
  bool second_made() const noexcept { return second_; }
  const std::vector<std::uint32_t>& first_order() const noexcept { return first_; }

 private:
  std::vector<std::uint32_t> first_, other_;
  std::size_t other_start_growth_;  // see `construction_limits::other_start_growth`
  std::size_t stride_;
  bool second_ = false;
  std::vector<std::pair<std::size_t, std::size_t>> trace_;  // (rows ended, live nodes)
};

}  // namespace mcsq::quantify::detail
