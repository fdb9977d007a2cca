/*
 * Multiplies event values into a product for each cut set, gathers the complements of those
 * products, and returns one minus the result.
 */
#include "analysis/quantify/mcub_cutset_quantifier.h"

#include <string>

#include "analysis/common/run_error.h"

namespace mcsq::quantify {

double mcub_cutset_quantifier::quantify() const {
  double mcub = 1.0;
  std::size_t n = cutsets.size();
  for (std::size_t r = 0; r < n; ++r) {
    double row_value = 1.0;
    for (symbol item : cutsets[r]) {
      const event_value* value = bes.find(item);
      if (value == nullptr) {
        throw run_error("event '" + std::string(names.name(item)) + "' of MCUB cut set #" +
                        std::to_string(r + 1) + " is not in the basic-event table");
      }
      row_value *= read_double(*value, names.name(item));
    }
    // Cut sets worth 0.1 and 0.2 leave 0.9 * 0.8 = 0.72 here, so the bound is 0.28.
    mcub *= 1.0 - row_value;
  }
  return 1.0 - mcub;
}

}  // namespace mcsq::quantify
