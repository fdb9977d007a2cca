#include "analysis/uncertainty/value_draws.h"

namespace mcsq::uncertainty {

void draw_values(const value_source& source, const sample_plan& plan, std::uint64_t first,
                 std::size_t n, double* row) {
  // The generator for the whole row first, then the quantiles: each loop
  // keeps its own code and constants in the caches.
  for (std::size_t k = 0; k < n; ++k) row[k] = uniform(plan, first + k, source.stream);
  for (std::size_t k = 0; k < n; ++k) row[k] = quantile(source.dist, row[k]);
}

}  // namespace mcsq::uncertainty
