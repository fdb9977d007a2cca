#pragma once

namespace mcsq::quantify {

/// The run's allowance of nested evaluation calls. The start-up reports it;
/// `quantify_node` stops the run when a diagram needs a deeper nesting (the
/// depth is the number of variables on the longest path, plus one).
inline constexpr int recursion_allowance = 5000;

}  // namespace mcsq::quantify
