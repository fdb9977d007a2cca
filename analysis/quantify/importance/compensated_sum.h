#pragma once

#include <cmath>

namespace mcsq::quantify::importance {

/// A sum of doubles carried in two doubles (an unevaluated sum hi + lo), so
/// that the difference of two large partial sums keeps its small digits.
/// The importance measures need sums such as "the mass of every path that
/// skips a variable", formed as differences of running sums; in plain double
/// precision those lose every digit when the result is far below the sums.
///
/// Each addition is exact up to about 2^-104 of the running magnitude
/// (Knuth's two-sum, renormalised).
class compensated_sum {
 public:
  compensated_sum() = default;
  explicit compensated_sum(double value) : hi_(value) {}

  compensated_sum& operator+=(double b) {
    double s = hi_ + b;
    if (!std::isfinite(s)) return overflowed(s);
    double bb = s - hi_;
    double err = (hi_ - (s - bb)) + (b - bb);
    renormalise(s, lo_ + err);
    return *this;
  }
  compensated_sum& operator-=(double b) { return *this += -b; }

  compensated_sum& operator+=(const compensated_sum& o) {
    double s = hi_ + o.hi_;
    if (!std::isfinite(s)) return overflowed(s);
    double bb = s - hi_;
    double err = (hi_ - (s - bb)) + (o.hi_ - bb);
    renormalise(s, (lo_ + o.lo_) + err);
    return *this;
  }
  compensated_sum& operator-=(const compensated_sum& o) {
    compensated_sum negated;
    negated.hi_ = -o.hi_;
    negated.lo_ = -o.lo_;
    return *this += negated;
  }

  /// The sum rounded to one double.
  double value() const { return hi_ + lo_; }

 private:
  // An infinite or NaN sum stays what plain addition makes of it.
  compensated_sum& overflowed(double s) {
    hi_ = s;
    lo_ = 0.0;
    return *this;
  }
  void renormalise(double s, double e) {
    hi_ = s + e;
    lo_ = e - (hi_ - s);
  }

  double hi_ = 0.0;
  double lo_ = 0.0;
};

}  // namespace mcsq::quantify::importance
