#pragma once

#include <vector>

#include "analysis/common/symbol_table.h"

namespace mcsq::quantify::importance {

/// A result of the quantification recomputed with the value of one basic
/// event set to 0 and to 1, every other value unchanged.
struct conditional_value {
  symbol be;
  double at_zero;
  double at_one;
};

using conditional_values = std::vector<conditional_value>;

}  // namespace mcsq::quantify::importance
