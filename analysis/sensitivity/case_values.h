#pragma once

#include <string>
#include <vector>

#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/input/preprocess.h"
#include "analysis/sensitivity/case_file.h"

namespace mcsq::sensitivity {

/// One event of the model at a value of a case: a BE at a probability, or
/// (`as_ie`) an IE at a frequency. A name that is both an IE and a BE of the
/// model is changed in both tables, as an edit of the cut-set file would
/// change both.
struct event_setting {
  symbol event;
  bool as_ie;
  double value;
};

/// A case bound to the model: the value of every event it changes, and the
/// BEs whose scaled probability came out above 1 and was taken as 1.
struct bound_case {
  std::string name;
  std::vector<event_setting> settings;
  std::vector<symbol> clipped;  // in the order of the file
};

/// A group bound to the model: its BEs.
struct bound_group {
  std::string name;
  std::vector<symbol> members;
};

/// The groups and cases of `file` bound to the model, by the names the
/// cut-set file gives the events (before any renaming, `sub_map`).
/// Throws a `run_error` naming the file, the group or case and the name for:
/// a group member that is no BE of the model; a group that has the name of
/// an event; a change whose target is neither an event nor a group; an event
/// that one case changes twice (by its name and a group, or by two groups);
/// a set probability above 1. A scaled probability above 1 is taken as 1 and
/// listed in `clipped`; a scaled frequency that is not finite is an error.
class bound_file {
 public:
  bound_file(const case_file& file, const symbol_table& names,
             const input::substitution_map& sub_map, const event_table& bes,
             const event_table& ies);

  const std::vector<bound_group>& groups() const { return groups_; }
  const std::vector<bound_case>& cases() const { return cases_; }
  /// The name of model event `s` in the cut-set file.
  std::string_view original_name(symbol s) const { return names_.name(original_[s]); }

 private:
  const symbol_table& names_;
  std::vector<symbol> original_;  // by symbol
  std::vector<bound_group> groups_;
  std::vector<bound_case> cases_;
};

}  // namespace mcsq::sensitivity
