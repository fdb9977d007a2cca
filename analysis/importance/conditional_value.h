#pragma once

#include <vector>

#include "analysis/common/symbol_table.h"

namespace mcsq::importance {

/// A result f of the quantification recomputed with the value of one basic
/// event set to 0 and to 1, every other value unchanged: `at_zero` and
/// `at_one`, and the event's own share of f, each formed as a sum of
/// non-negative terms (for values in 0..1) rather than as a difference of
/// the two results: `down` = f − f(x=0), what the event adds at its value,
/// and `up` = f(x=1) − f, what it would add more at 1. An event of value 0
/// has `down` 0, one of value 1 `up` 0, exactly.
struct conditional_value {
  symbol be;
  double at_zero;
  double at_one;
  double down = 0.0;
  double up = 0.0;
};

using conditional_values = std::vector<conditional_value>;

}  // namespace mcsq::importance
