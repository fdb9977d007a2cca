#include "analysis/uncertainty/event_sources.h"

#include <unordered_map>
#include <vector>

#include "analysis/common/run_error.h"

namespace mcsq::uncertainty {

event_sources::event_sources(const uncertainty_description& described, const symbol_table& names,
                             const input::substitution_map& sub_map, const event_table& bes,
                             const event_table& ies)
    : be_(names.size(), -1), ie_(names.size(), -1), names_(names), original_(names.size()) {
  for (symbol s = 0; s < original_.size(); ++s) original_[s] = s;
  for (const auto& [old_name, new_name] : sub_map) original_[new_name] = old_name;

  // The model's events by the names the cut-set file gives them.
  std::unordered_map<std::string_view, symbol> be_by_name, ie_by_name;
  be_by_name.reserve(bes.size());
  ie_by_name.reserve(ies.size());
  for (const auto& [s, value] : bes) be_by_name.emplace(names.name(original_[s]), s);
  for (const auto& [s, value] : ies) ie_by_name.emplace(names.name(s), s);

  auto fail = [&](const uncertain_event& e, const std::string& what) {
    throw run_error("the uncertainty file '" + described.file + "', " + (e.is_ie ? "ie" : "be") +
                    " event '" + e.name + "': " + what);
  };
  auto model_event = [&](const uncertain_event& e, const std::string& name) -> symbol {
    auto& table = e.is_ie ? ie_by_name : be_by_name;
    auto it = table.find(name);
    if (it != table.end()) return it->second;
    const char* kind = e.is_ie ? "an initiating event" : "a basic event";
    if (name == e.name) fail(e, std::string("is not ") + kind + " of the cut-set file");
    fail(e, "'same_as' names '" + name + "', which is not " + kind + " of the cut-set file");
    return no_symbol;
  };

  // First every event with a distribution of its own, then the chains.
  const std::size_t n = described.events.size();
  std::vector<symbol> own(n);
  std::unordered_map<std::string_view, std::size_t> be_entry, ie_entry;
  be_entry.reserve(n);
  ie_entry.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uncertain_event& e = described.events[i];
    own[i] = model_event(e, e.name);
    (e.is_ie ? ie_entry : be_entry).emplace(e.name, i);
    if (e.same_as) continue;
    value_source source;
    source.drawn = e.dist.kind != distribution::family::point;
    source.value = e.dist.a;
    source.dist = e.dist;
    source.stream = i;
    source.probability = !e.is_ie;
    (e.is_ie ? ie_ : be_)[own[i]] = static_cast<int>(sources_.size());
    sources_.push_back(source);
  }
  // Each link is followed once: a walk stops at the first event whose source
  // is known and hands it to every event it passed. The file's chains were
  // checked for loops when it was read.
  std::unordered_map<symbol, int> be_point, ie_point;  // by the event left alone
  std::vector<std::size_t> walk;
  for (std::size_t start = 0; start < n; ++start) {
    const uncertain_event& first = described.events[start];
    std::vector<int>& of = first.is_ie ? ie_ : be_;
    const auto& entries = first.is_ie ? ie_entry : be_entry;
    walk.clear();
    std::size_t at = start;
    int source = -1;
    for (;;) {
      source = of[own[at]];
      if (source >= 0) break;
      const uncertain_event& e = described.events[at];
      walk.push_back(at);
      symbol target = model_event(e, *e.same_as);
      auto it = entries.find(*e.same_as);
      if (it != entries.end()) {
        at = it->second;
        continue;
      }
      // An event the file leaves alone: its point value, read as the run
      // reads it.
      auto [known, added] = (e.is_ie ? ie_point : be_point).try_emplace(target, 0);
      if (added) {
        value_source point;
        const event_table& table = e.is_ie ? ies : bes;
        point.value = read_double(*table.find(target), *e.same_as);
        point.probability = !e.is_ie;
        known->second = static_cast<int>(sources_.size());
        sources_.push_back(point);
      }
      source = known->second;
      break;
    }
    for (std::size_t i : walk) of[own[i]] = source;
  }
}

// A symbol added to the table after construction lies past the end and has no source, like one
// marked -1.
const value_source* event_sources::find(const std::vector<int>& of, symbol s) const {
  if (s >= of.size() || of[s] < 0) return nullptr;
  return &sources_[static_cast<std::size_t>(of[s])];
}

std::string_view event_sources::original_name(symbol s) const {
  return names_.name(original_[s]);
}

}  // namespace mcsq::uncertainty
