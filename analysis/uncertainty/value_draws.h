#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/uncertainty/distribution.h"
#include "analysis/uncertainty/ie_sampler.h"
#include "analysis/uncertainty/sample_stream.h"

namespace mcsq::uncertainty {

/// The draws of `source` (which is drawn) in the `n` samples from `first`
/// on, into `row`, before any clipping: the uniforms of the source's stream
/// for the whole row (`uniform`), then their quantiles (`quantiles`). Each
/// draw is a function of the seed, the sample and the stream alone.
void draw_values(const value_source& source, const sample_plan& plan, std::uint64_t first,
                 std::size_t n, double* row);

/// Each of the `n` uniforms in `row`, in (0, 1), replaced by its quantile of
/// `d`. A lognormal's and a normal's quantile is formed in the steps of
/// Boost.Math's (−erfc⁻¹(2u)·σ√2 + μ, the lognormal's the exponential of
/// that), the inverse complementary error function evaluated in double
/// rather than long double precision: about three times faster. Against the
/// long-double deviate that `quantile` uses, the deviate −erfc⁻¹(2u) is
/// within `deviate_error` relative for every u (measured over 4·10^7 values
/// from 1e-300 to the last double under 1, dense around 1/2: 2^-51 at
/// worst), so a normal draw moves by at most σ√2·|deviate|·deviate_error
/// plus a unit of the last place of the product and of the sum, a lognormal
/// draw by as much relative to it, plus the exponential's rounding. A draw
/// beyond the doubles is the largest double, as in `quantile`. The other
/// families are `quantile` itself, to the bit.
void quantiles(const distribution& d, std::size_t n, double* row);

/// The bound stated above for the deviate, relative: 4 units in the last
/// place of 1 (2^-50, 8.9e-16).
inline constexpr double deviate_error = 4 * 2.220446049250313e-16;

}  // namespace mcsq::uncertainty
