#include "analysis/evaluation/batch_evaluation.h"

#include <algorithm>

#include "analysis/evaluation/widest_vectors.h"

namespace mcsq::evaluation {

MCSQ_WIDEST_VECTORS
const double* evaluate_batch(const flat_diagram& diagram, const std::uint32_t* variable_row,
                             const double* values, std::size_t width, double* rows) {
  std::fill(rows, rows + width, 0.0);
  std::fill(rows + width, rows + 2 * width, 1.0);
  for (const flat_diagram::node& n : diagram.nodes) {
    // A node never writes a row it reads (see assign_rows), and the values
    // are a table of their own: the four rows do not overlap.
    const double* __restrict q = values + std::size_t{variable_row[n.variable]} * width;
    const double* __restrict high = rows + std::size_t{n.high} * width;
    const double* __restrict low = rows + std::size_t{n.low} * width;
    double* __restrict out = rows + std::size_t{n.out} * width;
    for (std::size_t k = 0; k < width; ++k) {
      const double complement = 1.0 - q[k];
      out[k] = q[k] * high[k] + complement * low[k];
    }
  }
  return rows + std::size_t{diagram.top} * width;
}

}  // namespace mcsq::evaluation
