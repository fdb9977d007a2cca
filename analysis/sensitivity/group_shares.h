#pragma once

#include <cstdint>
#include <vector>

#include "analysis/uncertainty/ie_sampler.h"

namespace mcsq::sensitivity {

/// What the members of one group add to an IE's frequency at their point
/// values: f − f(every member at 0), formed as a sum of non-negative terms
/// (for values in 0..1) rather than as the difference of the two, so that
/// it keeps its digits however small a part of f it is.
///
/// On the diagram, with V the node values at the point, V0 those with the
/// members at 0 and q a node's value, a node of a member adds q·(V0(high) −
/// V0(low)) to what its children carry, q·D(high) + (1 − q)·D(low); the
/// MCUB's share is Π(untouched rows' complements) · Σ_k r_k Π_{j<k}(1 − r_j)
/// over the rows that name a member. The portions' shares are joined as the
/// importance measures join an event's. `member_slots` lists the slots of
/// the group's members in `model` (a member absent from the IE has none);
/// `f1`, `f2` and `f` are the IE's point figures, `at_zero` its frequency
/// with every member at 0, used where the share is most of f.
double group_share(const uncertainty::ie_model& model,
                   const std::vector<std::uint32_t>& member_slots, double f1, double f2, double f,
                   double at_zero);

}  // namespace mcsq::sensitivity
