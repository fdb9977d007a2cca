#include "analysis/input/check_no_prob.h"

#include "analysis/common/console.h"

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace mcsq::input {

void check_no_prob(const cutset_list& mcs_list, const event_table& bes, const symbol_table& names) {
  // Every value is read first, so that an unreadable one stops the run before
  // any line of this call.
  std::vector<symbol> non_probs;
  symbol highest = 0;
  for (const auto& [key, value] : bes) {
    if (read_double(value, names.name(key)) > 1.0) {
      non_probs.push_back(key);
      if (key > highest) highest = key;
    }
  }
  if (non_probs.empty() || mcs_list.empty()) return;

  // One pass over the cut sets for all events: `slot` maps an id to its
  // counter, `last_row` keeps a cut set that names an event twice from
  // counting twice.
  constexpr std::uint32_t none = UINT32_MAX;
  std::vector<std::uint32_t> slot(std::size_t{highest} + 1, none);
  for (std::size_t i = 0; i < non_probs.size(); ++i)
    slot[non_probs[i]] = static_cast<std::uint32_t>(i);
  std::vector<std::size_t> counter(non_probs.size(), 0);
  std::vector<std::size_t> last_row(non_probs.size(), SIZE_MAX);

  std::size_t row_index = 0;
  for (auto row : mcs_list) {
    for (symbol s : row) {
      if (s > highest) continue;
      std::uint32_t i = slot[s];
      if (i != none && last_row[i] != row_index) {
        last_row[i] = row_index;
        ++counter[i];
      }
    }
    ++row_index;
  }

  const std::string total = std::to_string(mcs_list.size());
  for (std::size_t i = 0; i < non_probs.size(); ++i) {
    if (counter[i] == 0) continue;
    std::cout << console_line(names.name(non_probs[i])) << " found in  " << counter[i] << " of " << total
              << " cutsets\n";
  }
}

}  // namespace mcsq::input
