#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/uncertainty/ie_sampler.h"
#include "analysis/uncertainty/sample_stream.h"

namespace mcsq::uncertainty {

/// The draws of `source` (which is drawn) in the `n` samples from `first`
/// on, into `row`, before any clipping: the uniforms of the source's stream
/// for the whole row (`uniform`), then their quantiles (`quantile`). Each
/// draw is the very double that `quantile(dist, uniform(plan, s, stream))`
/// gives: a function of the seed, the sample and the stream alone.
void draw_values(const value_source& source, const sample_plan& plan, std::uint64_t first,
                 std::size_t n, double* row);

}  // namespace mcsq::uncertainty
