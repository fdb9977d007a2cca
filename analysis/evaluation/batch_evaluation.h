#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/evaluation/flat_diagram.h"

namespace mcsq::evaluation {

/// A batch's width is a multiple of this many samples.
inline constexpr std::size_t batch_lanes = 8;

/// The probabilities of the diagram for `width` samples at once: `values`
/// holds `width` values of each variable, variable by variable (slot-major;
/// variable v of the diagram reads slot `variable_row[v]`), `rows` is the
/// evaluation's table (diagram.rows × width values) and the top's row is
/// returned. Each lane is q·high + (1 − q)·low at every node, the products and
/// the sum rounded one at a time, so a lane gives to the last bit the double
/// that the point evaluation gives with that lane's values. `width` is a
/// multiple of `batch_lanes`; the samples of a row lie side by side, so that
/// the loop over them runs in the widest vector registers the processor has.
const double* evaluate_batch(const flat_diagram& diagram, const std::uint32_t* variable_row,
                             const double* values, std::size_t width, double* rows);

}  // namespace mcsq::evaluation
