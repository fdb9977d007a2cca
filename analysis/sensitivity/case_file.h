#pragma once

#include <string>
#include <vector>

namespace mcsq::sensitivity {

/// A named list of basic events, as the file gives them.
struct event_group {
  std::string name;
  std::vector<std::string> members;  // names of the cut-set file, before any renaming
};

/// One change of a case: the event or group `target` set to `value`, or its
/// value multiplied by `value` (`scale`).
struct value_change {
  std::string target;
  bool scale = false;
  double value = 0.0;
};

/// A what-if case: its name and its changes, those of "set" first, then
/// those of "scale", each in the order of the file.
struct what_if_case {
  std::string name;
  std::vector<value_change> changes;
};

/// The sensitivity file as read.
struct case_file {
  std::string file;
  std::string what;  // how diagnostics name it: "the sensitivity file"
  bool has_groups = false;
  bool has_cases = false;
  std::vector<event_group> groups;
  std::vector<what_if_case> cases;
};

/// Reads and checks the sensitivity file `fn`: a JSON object with the
/// optional members
///   "groups": {"<group>": ["<BE>", ...], ...}
///   "cases":  [{"name": "<case>", "set": {"<name>": v, ...},
///               "scale": {"<name>": k, ...}}, ...]
/// A group lists at least one name, each once; a case has a unique non-empty
/// name and at least one change, names a target at most once across "set"
/// and "scale", and gives finite numbers that are not negative. A member
/// given twice, one that is not known and a value of the wrong type are
/// errors. Whether the names are events of the model, and whether a set
/// probability is one, is checked once the model is loaded. Every failure
/// throws a `run_error` that names the file (as `what`, then its name) and
/// the group, case or member.
case_file read_case_file(const std::string& fn, const std::string& what = "the sensitivity file");

}  // namespace mcsq::sensitivity
