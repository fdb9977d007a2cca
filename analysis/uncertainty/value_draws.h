#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/uncertainty/ie_sampler.h"
#include "analysis/uncertainty/sample_stream.h"

namespace mcsq::uncertainty {

/// The draws of `source` (which is drawn) in the `n` samples from `first`
/// on, into `row`, before any clipping: for each sample the uniform of the
/// source's stream (`uniform`), then its quantile. The uniforms are made for
/// the whole row first, then the quantiles. A lognormal's and a normal's
/// quantile is formed as `quantile` forms it, from the inverse
/// complementary error function, but evaluated in double rather than long
/// double precision: about 2.5 times faster, and within 2e-15 of it (a
/// lognormal's relative error is the absolute error of its logarithm). The
/// other families are `quantile` itself.
void draw_values(const value_source& source, const sample_plan& plan, std::uint64_t first,
                 std::size_t n, double* row);

}  // namespace mcsq::uncertainty
