#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/uncertainty/distribution.h"

namespace mcsq::uncertainty {

/// One event of the uncertainty file: its distribution, or the event of the
/// same section whose every sample it takes (`same_as`).
struct uncertain_event {
  std::string name;  // the name of the cut-set file, before any renaming
  bool is_ie = false;
  distribution dist;
  // The event named, which may be any name (even an empty one); none for an
  // event with a distribution of its own.
  std::optional<std::string> same_as;
};

/// The uncertainty file as read: its events in the order of the file, the
/// section "be" first, then "ie".
struct uncertainty_description {
  std::string file;
  std::vector<uncertain_event> events;
};

/// Reads and checks the uncertainty file `fn`: a JSON object with the
/// optional members "be" and "ie", each an object from event name to an
/// object of exactly one member, a distribution or "same_as":
///   lognormal   {"mean" or "median", "error_factor"}
///   gamma       {"shape", "rate" or "scale"}
///   beta        {"alpha", "beta"}
///   uniform     {"low", "high"}
///   loguniform  {"low", "high"}
///   normal      {"mean", "sd"}
///   point       {"value"}
///   same_as     "<event of the same section>"
/// Every parameter is a finite JSON number inside its distribution's domain;
/// a member given twice, one that is not known and one missing are errors,
/// and so is a `same_as` chain that comes back to an event of it (found in
/// time linear in the file's events, and named by its first links and its
/// length). Whether the
/// names are events of the model is checked once the model is loaded. Every
/// failure throws a `run_error` that names the file and the event or member.
uncertainty_description read_uncertainty_file(const std::string& fn);

}  // namespace mcsq::uncertainty
