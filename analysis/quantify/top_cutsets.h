#pragma once

#include <cstddef>
#include <vector>

namespace mcsq::quantify {

/// A cut set as the ranking keeps it: its frequency and its position among
/// the cut sets offered.
struct ranked_cutset {
  double frequency;
  std::size_t position;
};

/// The `n` most frequent of a stream of cut sets, kept in a bounded heap:
/// offering m cut sets costs O(m log n) and n entries, not a sort of all m.
/// Positions are offered in increasing order; among equal frequencies the
/// earlier position ranks first, and a NaN ranks below every number.
class top_cutsets {
 public:
  explicit top_cutsets(std::size_t n) : n_(n) {}

  void offer(double frequency, std::size_t position);
  /// The kept cut sets, most frequent first; the selection is empty after.
  std::vector<ranked_cutset> take_ranked();

 private:
  std::size_t n_;
  std::vector<ranked_cutset> heap_;  // the lowest-ranked kept cut set in front
};

}  // namespace mcsq::quantify
