#pragma once

#include <optional>
#include <string_view>

namespace mcsq::input {

/// The double of a JSON number literal, or nothing when `token` is not one
/// (JSON's grammar exactly: no sign '+', no leading zeros, no bare point).
/// An integer literal is the exact integer rounded once, so "-0" gives 0.0;
/// a literal with a fraction or an exponent is rounded as written, so "-0.0"
/// gives -0.0. Magnitudes beyond a double's range give ±inf, never a failure.
std::optional<double> json_number(std::string_view token);

}  // namespace mcsq::input
