#pragma once

#include <string>
#include <vector>

namespace mcsq::app {

/// One scope of the what-if files (an IE, or the total): its frequency in
/// the point run and in every case (or, for the groups, every group with
/// its members at 0 and then at 1: lanes 2g and 2g + 1).
struct what_if_scope {
  std::string ie;  // empty for the total
  double base = 0.0;
  std::vector<double> lanes;
  /// For the groups: f − f0 of every group, as a sum of its own.
  std::vector<double> shares;
};

/// The sensitivity file, RFC 4180 CSV: the header
/// "Case,IE,Frequency,Base frequency,Ratio", then case by case a row per IE
/// in the order of `ies` and the row "Total" (`total`). Numbers are the
/// shortest text that reads back as the same double; the ratio is
/// frequency / base, NaN for 0 / 0.
std::string sensitivity_csv(const std::vector<std::string>& cases,
                            const std::vector<what_if_scope>& ies, const what_if_scope& total);

/// A group as the group-importance file names it.
struct group_heading {
  std::string name;
  std::size_t members;
};

/// The group-importance file, RFC 4180 CSV: the header
/// "Scope,IE,Group,Members,Fussell-Vesely,RAW,RRW,Frequency with the group
/// failed,Frequency with the group working", the rows of every IE
/// ("IE,<ie>,<group>,…"), then those of the total ("Total,,<group>,…"), the
/// groups in the order given. With f the point frequency, f0 and f1 the
/// frequencies with every member at 0 and at 1: FV = 1 − f0/f, as the
/// group's share (f − f0) / f, RAW = f1/f, RRW = f/f0; a zero denominator
/// gives NaN for a zero numerator and an infinity otherwise.
std::string group_importance_csv(const std::vector<group_heading>& groups,
                                 const std::vector<what_if_scope>& ies,
                                 const what_if_scope& total);

}  // namespace mcsq::app
