#include "analysis/input/preprocess.h"

#include <string>
#include <string_view>

#include "analysis/common/run_error.h"

namespace mcsq::input {

std::tuple<substitution_map, event_table, cutset_list> preprocess(event_table bes,
                                                                  const cutset_list& cutsets,
                                                                  symbol_table& names) {
  // Which of the characters is found does not matter to the substitute name,
  // only whether one is: one scan per name for all thirteen at once.
  constexpr std::string_view forbidden(char_list, sizeof char_list - 1);

  substitution_map sub_map;
  std::size_t counter = 0;
  for (const auto& [key, value] : bes) {
    std::string_view name = names.name(key);
    if (name.find_first_of(forbidden) != std::string_view::npos) {
      std::string substitute = "SUBS_ID_" + std::to_string(counter);
      symbol existing = names.find(substitute);
      if (existing != no_symbol && bes.contains(existing)) {
        throw run_error("the BE '" + std::string(name) + "' would be renamed '" + substitute +
                        "', which is already the name of another BE of the table; the two "
                        "events would become one");
      }
      sub_map.emplace_back(key, names.intern(substitute));
    }
    ++counter;
  }

  if (sub_map.empty()) return {std::move(sub_map), std::move(bes), cutsets};

  // Renamed BEs leave their place and go to the end, in their loaded order.
  std::vector<bool> renamed(names.size(), false);
  for (const auto& [old_name, substitute] : sub_map) renamed[old_name] = true;
  event_table new_bes;
  new_bes.reserve(bes.size());
  for (auto& [key, value] : bes) {
    if (!renamed[key]) new_bes.insert(key, std::move(value));
  }
  for (const auto& [old_name, substitute] : sub_map) {
    new_bes.insert(substitute, std::move(*bes.find(old_name)));
  }

  std::vector<symbol> rename(names.size());
  for (symbol s = 0; s < rename.size(); ++s) rename[s] = s;
  for (const auto& [old_name, substitute] : sub_map) rename[old_name] = substitute;
  cutset_list new_mcs = cutsets.transformed([&rename](symbol s) { return rename[s]; });

  return {std::move(sub_map), std::move(new_bes), std::move(new_mcs)};
}

}  // namespace mcsq::input
