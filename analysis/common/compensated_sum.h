#pragma once

#include <cmath>

namespace mcsq {

/// A sum of doubles carried in two doubles, the rounded running sum and the
/// sum of every rounding error made on the way (each found exactly by Knuth's
/// two-sum), so that the result is as good as a sum formed in twice the
/// precision and the difference of two large sums keeps its small digits.
/// The importance measures need sums such as "the mass of every path that
/// skips a variable", formed as differences of running sums; in plain double
/// precision those lose every digit when the result is far below the sums.
class compensated_sum {
 public:
  compensated_sum() = default;
  explicit compensated_sum(double value) : hi_(value) {}

  compensated_sum& operator+=(double b) {
    lo_ += two_sum(b);
    return *this;
  }
  compensated_sum& operator-=(double b) { return *this += -b; }
  compensated_sum& operator+=(const compensated_sum& o) {
    lo_ += two_sum(o.hi_) + o.lo_;
    return *this;
  }
  compensated_sum& operator-=(const compensated_sum& o) {
    lo_ += two_sum(-o.hi_) - o.lo_;
    return *this;
  }

  /// The sum rounded to one double; an infinite or NaN sum is what plain
  /// addition makes of it.
  double value() const { return std::isfinite(hi_) ? hi_ + lo_ : hi_; }

 private:
  // hi_ += b; returns the rounding error of that addition, exactly.
  double two_sum(double b) {
    double s = hi_ + b;
    double bb = s - hi_;
    double err = (hi_ - (s - bb)) + (b - bb);
    hi_ = s;
    return err;
  }

  double hi_ = 0.0;
  double lo_ = 0.0;
};

}  // namespace mcsq
