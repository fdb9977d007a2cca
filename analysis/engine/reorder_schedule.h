#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace mcsq::quantify {

/// When a sifting of a diagram under construction pays, decided by what the
/// siftings so far gained and cost.
///
/// A sifting is due once the live nodes have grown to `growth` times what
/// the last one left (the first time: to the floor). After a sifting that
/// shrank the diagram by half or more (a bad order) the growth is 2 and the
/// next one is due as soon as the diagram has doubled. After one that gained
/// less the growth doubles, and a sifting is due only while the siftings so
/// far and the one in question take no more than a share of the construction
/// outside them; a sifting moves every variable through every level, so its
/// cost is estimated per node and variable, at the rate the last one took.
/// A sifting that the construction undoes (it made the rest of the list grow
/// faster) counts as one that gained little, with four times the growth.
class reorder_schedule {
 public:
  using clock = std::chrono::steady_clock;

  /// `floor`: live nodes below which no sifting pays; `variables`: those
  /// of the manager; `share`: of the construction's own time that siftings
  /// may take; `first_free`: whether the first sifting is due at the floor
  /// whatever it costs (as after one that paid). The clock of the
  /// construction starts now.
  explicit reorder_schedule(std::size_t floor = 0, std::size_t variables = 0, double share = 1.0,
                            bool first_free = true) noexcept
      : floor_(floor),
        variables_(std::max<std::size_t>(variables, 1)),
        share_(share),
        paid_(first_free),
        start_(clock::now()) {}

  /// Whether a sifting of `live` nodes is due now.
  bool due(std::size_t live) const noexcept {
    if (live < floor_ || static_cast<double>(live) < growth_ * static_cast<double>(base_)) {
      return false;
    }
    const double elapsed = std::chrono::duration<double>(clock::now() - start_).count();
    return paid_ || spent_ + expected(live) <= share_ * (elapsed - spent_);
  }

  /// Whether a sifting from `before` to `after` live nodes left more than
  /// half of them.
  static bool gains_little(std::size_t before, std::size_t after) noexcept {
    return 2 * after > before;
  }

  /// A sifting took the live nodes from `before` to `after` in `seconds`.
  void record(std::size_t before, std::size_t after, double seconds) noexcept {
    spent_ += seconds;
    rate_ = seconds / (static_cast<double>(std::max<std::size_t>(before, 1)) *
                       static_cast<double>(variables_));
    paid_ = !gains_little(before, after);
    growth_ = paid_ ? 2.0 : 2.0 * growth_;
    base_ = std::max<std::size_t>(after, 1);
  }

  /// The last sifting was undone, in `seconds`, leaving `live` nodes: it
  /// did not pay after all.
  void undone(std::size_t live, double seconds) noexcept {
    spent_ += seconds;
    paid_ = false;
    growth_ *= 4.0;
    base_ = std::max<std::size_t>(live, 1);
  }

  /// Time spent on other changes of order.
  void spend(double seconds) noexcept { spent_ += seconds; }

 private:
  double expected(std::size_t live) const noexcept {
    return rate_ * static_cast<double>(live) * static_cast<double>(variables_);
  }


  std::size_t floor_;
  std::size_t variables_;
  std::size_t base_ = 0;  // live nodes the last sifting left; 0: none yet
  double share_;
  double growth_ = 2.0;
  bool paid_;  // the last sifting halved the diagram
  double spent_ = 0.0;  // seconds in siftings so far
  // Seconds per live node and variable of the last sifting; before the
  // first, of the order both engines take (15 to 50 ns over 61 to 529
  // variables).
  double rate_ = 3e-8;
  clock::time_point start_;
};

}  // namespace mcsq::quantify
