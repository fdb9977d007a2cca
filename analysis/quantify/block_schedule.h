#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "analysis/engine/construction_limits.h"

namespace mcsq::quantify::detail {

/// Where the blocks of a construction end. Walks grow from `first_walk` cut
/// sets to as many as all before (at most `longest_walk`). The fallback
/// engine's blocks end at its observation points: a first one of
/// `reorder_interval` + 2 cut sets (walked in growing walks), then one of
/// `reorder_interval` cut sets each; for a part of a longer list, at the
/// ends the whole list's blocks have in it (`ends`, rising).
class block_schedule {
 public:
  block_schedule(std::size_t cutsets, bool observed, const engine::construction_limits& limits,
                 const std::vector<std::size_t>* ends = nullptr)
      : n_(cutsets),
        observed_(observed),
        interval_(static_cast<std::size_t>(limits.reorder_interval)),
        first_walk_(limits.first_walk),
        longest_walk_(limits.longest_walk),
        ends_(ends) {
    first_end_ = ends_ == nullptr ? interval_ + 2 : ends_->empty() ? n_ : ends_->front();
  }

  /// The end of the block from list position `from`: the whole list for a
  /// walk of it at once (`one_pass`); the cut sets before `rebuilt_until`
  /// are built again in walks of growing length, without observation points.
  std::size_t end_of_block(std::size_t from, bool one_pass, std::size_t rebuilt_until) const {
    const std::size_t walk_end = from == 0 ? first_walk_ : from + std::min(from, longest_walk_);
    std::size_t to = one_pass ? n_ : walk_end;
    if (observed_) {
      to = from < first_end_ ? std::min(walk_end, first_end_) : end_after(from);
      if (from < rebuilt_until) to = std::min(walk_end, rebuilt_until);
    }
    return std::min(n_, to);
  }

  /// The end of the first block.
  std::size_t first_end() const noexcept { return first_end_; }

  /// Blocks that end after `pos`.
  std::size_t blocks_after(std::size_t pos) const {
    if (ends_ == nullptr) return (n_ - pos) / interval_;
    return static_cast<std::size_t>(ends_->end() - std::upper_bound(ends_->begin(), ends_->end(), pos));
  }

  /// Blocks that end in (a, b].
  double blocks_between(std::size_t a, std::size_t b) const {
    if (ends_ == nullptr) return static_cast<double>(b - a) / static_cast<double>(interval_);
    return static_cast<double>(blocks_after(a) - blocks_after(b));
  }

  /// Whether the block that ends at `to` ends at an observation point.
  bool observed_at(std::size_t to) const {
    if (ends_ == nullptr) return to - 1 >= interval_ + 1 && (to - 2) % interval_ == 0;
    return std::binary_search(ends_->begin(), ends_->end(), to);
  }

 private:
  // The first block end after list position `pos`.
  std::size_t end_after(std::size_t pos) const {
    if (ends_ == nullptr) return pos + interval_;
    auto it = std::upper_bound(ends_->begin(), ends_->end(), pos);
    return it == ends_->end() ? n_ : *it;
  }

  std::size_t n_;
  bool observed_;  // the fallback engine's blocks
  std::size_t interval_, first_walk_, longest_walk_;
  const std::vector<std::size_t>* ends_;
  std::size_t first_end_;
};

}  // namespace mcsq::quantify::detail
