#pragma once

#include <cstdint>
#include <vector>

#include "analysis/uncertainty/ie_sampler.h"

namespace mcsq::sensitivity {

/// A value of one case in one IE: slot `slot` of the IE's model at `value`;
/// the slot `ie_frequency` stands for the IE's own frequency.
struct slot_setting {
  std::uint32_t slot;
  double value;
};
inline constexpr std::uint32_t ie_frequency = UINT32_MAX;

/// The IE's frequency in every case: each case is one value vector, the
/// point values of `model` (`slots[j].value`, `frequency.value`) with the
/// case's settings in their place, quantified as one sample of the
/// uncertainty analysis is (the diagram exactly, the MCUB cut sets, joined as
/// the run joins them). A case without settings gives the point run's double.
/// The work goes in batches of `layout.width` cases over `layout.threads`
/// threads; the result does not depend on the layout.
std::vector<double> evaluate_cases(const uncertainty::ie_model& model,
                                   const std::vector<std::vector<slot_setting>>& cases,
                                   const uncertainty::batch_layout& layout);

}  // namespace mcsq::sensitivity
