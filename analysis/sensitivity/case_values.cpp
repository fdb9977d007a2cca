#include "analysis/sensitivity/case_values.h"

#include <cmath>
#include <unordered_map>

#include "analysis/common/number_text.h"
#include "analysis/common/run_error.h"

namespace mcsq::sensitivity {

bound_file::bound_file(const case_file& file, const symbol_table& names,
                       const input::substitution_map& sub_map, const event_table& bes,
                       const event_table& ies)
    : names_(names), original_(names.size()) {
  for (symbol s = 0; s < original_.size(); ++s) original_[s] = s;
  for (const auto& [old_name, new_name] : sub_map) original_[new_name] = old_name;

  auto fail = [&](const std::string& where, const std::string& what) {
    throw run_error(file.what + " '" + file.file + "', " + where + ": " + what);
  };
  std::unordered_map<std::string_view, symbol> be_by_name, ie_by_name;
  for (const auto& [s, value] : bes) be_by_name.emplace(names.name(original_[s]), s);
  for (const auto& [s, value] : ies) ie_by_name.emplace(names.name(s), s);

  std::unordered_map<std::string_view, std::size_t> group_by_name;
  for (const event_group& g : file.groups) {
    const std::string where = "group '" + g.name + "'";
    if (be_by_name.count(g.name) != 0 || ie_by_name.count(g.name) != 0) {
      fail(where, "is the name of an event of the cut-set file; give the group another name");
    }
    bound_group bound{g.name, {}};
    for (const std::string& member : g.members) {
      auto it = be_by_name.find(member);
      if (it == be_by_name.end()) {
        fail(where, "'" + member + "' is not a basic event of the cut-set file");
      }
      bound.members.push_back(it->second);
    }
    group_by_name.emplace(g.name, groups_.size());
    groups_.push_back(std::move(bound));
  }

  // Which change of the case in hand reached an event, by symbol and table.
  std::vector<const value_change*> be_by, ie_by;
  be_by.assign(names.size(), nullptr);
  ie_by.assign(names.size(), nullptr);
  for (const what_if_case& c : file.cases) {
    const std::string where = "case '" + c.name + "'";
    bound_case bound{c.name, {}, {}};
    auto apply = [&](const value_change& change, symbol s, bool as_ie) {
      auto& by = as_ie ? ie_by : be_by;
      if (by[s] != nullptr) {
        const std::string event = std::string(as_ie ? names.name(s) : original_name(s));
        std::string how = by[s] == &change ? "twice by '" + change.target + "'"
                                           : "by both '" + by[s]->target + "' and '" +
                                                 change.target + "'";
        fail(where, std::string(as_ie ? "the initiating event '" : "the basic event '") + event +
                        "' is changed " + how + "; give each event one change");
      }
      by[s] = &change;
      const event_table& table = as_ie ? ies : bes;
      double value = change.value;
      if (change.scale) {
        std::string event(as_ie ? names.name(s) : original_name(s));
        value = read_double(*table.find(s), event) * change.value;
      }
      const std::string at = "'" + std::string(change.scale ? "scale" : "set") + "' '" +
                             change.target + "'";
      if (as_ie) {
        if (!std::isfinite(value)) {
          fail(where, at + " gives the initiating event '" + std::string(names.name(s)) +
                          "' the frequency " + double_text(value) + ", which is not finite");
        }
      } else if (value > 1.0) {
        if (!change.scale) {
          fail(where, at + " sets the basic event '" + std::string(original_name(s)) + "' to " +
                          double_text(value) + ", which is not a probability");
        }
        value = 1.0;
        bound.clipped.push_back(s);
      }
      bound.settings.push_back({s, as_ie, value});
    };
    for (const value_change& change : c.changes) {
      if (auto g = group_by_name.find(change.target); g != group_by_name.end()) {
        for (symbol s : groups_[g->second].members) apply(change, s, false);
        continue;
      }
      auto be = be_by_name.find(change.target);
      auto ie = ie_by_name.find(change.target);
      if (be == be_by_name.end() && ie == ie_by_name.end()) {
        fail(where, "'" + std::string(change.scale ? "scale" : "set") + "' names '" +
                        change.target + "', which is neither an event of the cut-set file nor a "
                        "group of the file");
      }
      if (be != be_by_name.end()) apply(change, be->second, false);
      if (ie != ie_by_name.end()) apply(change, ie->second, true);
    }
    for (const event_setting& s : bound.settings) (s.as_ie ? ie_by : be_by)[s.event] = nullptr;
    cases_.push_back(std::move(bound));
  }
}

}  // namespace mcsq::sensitivity
