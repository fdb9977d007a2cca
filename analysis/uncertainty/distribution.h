#pragma once

#include <cstdint>

namespace mcsq::uncertainty {

/// The distributions an event's value may follow, each by its two figures:
///   lognormal   a = μ, b = σ of the underlying normal
///   gamma       a = shape, b = scale
///   beta        a = α, b = β
///   uniform     a = low, b = high
///   loguniform  a = ln low, b = ln high
///   normal      a = mean, b = standard deviation
///   point       a = the value
struct distribution {
  enum class family : std::uint8_t { lognormal, gamma, beta, uniform, loguniform, normal, point };
  family kind = family::point;
  double a = 0.0;
  double b = 0.0;
};

/// The 95th percentile of the standard normal distribution, which links a
/// lognormal's error factor (95th over 50th percentile) to its σ.
inline constexpr double normal_95th = 1.6448536269514722;

/// The value of `d` whose cumulative probability is `u`, for `u` in (0, 1):
/// Boost.Math's quantile of the distribution (the exact inverse for the
/// uniform families and the point). It is a finite double for every
/// parameter the uncertainty file accepts, formed in a bounded time: a value
/// beyond the doubles is the largest double of its sign; a beta whose two
/// parameters are both large, or one of them very large, and a gamma of a
/// very large shape, are formed from limits of the law that agree with the
/// exact quantile to far below what any number of samples resolves.
double quantile(const distribution& d, double u);

/// The mean of `d`, in closed form.
double mean(const distribution& d);

}  // namespace mcsq::uncertainty
