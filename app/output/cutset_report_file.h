#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/symbol_table.h"
#include "analysis/input/preprocess.h"

namespace mcsq::app {

/// The cut-set report, RFC 4180 CSV: the header "IE,Rank,Frequency,Share,
/// Cumulative share,Portion,Events", then per IE its ranked cut sets. A
/// share is the cut set's frequency over the IE's frequency, the cumulative
/// share the running sum of the shares down the IE's rows; both are empty
/// where the IE's frequency is 0. The portion is "BDD" or "MCUB". The events
/// go by the names the cut-set file gives them (before any renaming,
/// `sub_map`), separated by blanks; a name that is empty, holds a blank, a
/// line feed or a carriage return, or begins with a double quote stands in
/// double quotes, its double quotes doubled, so that the field reads back as
/// CSV with the blank for separator, every name exactly. Numbers are the
/// shortest text that reads back as the same double.
class cutset_report_file {
 public:
  cutset_report_file(const symbol_table& names, const input::substitution_map& sub_map);

  /// Starts the rows of IE `ie`, whose frequency is `frequency`.
  void begin_ie(symbol ie, double frequency);
  /// The IE's next cut set, in rank order.
  void add(double frequency, bool bdd_portion, cutset_list::row events);
  const std::string& text() const { return text_; }

 private:
  const std::string& event_text(symbol event);

  const symbol_table& names_;
  std::vector<symbol> original_;         // the event as named in the file, by symbol
  std::vector<std::string> event_text_;  // its text in the events field, made once
  std::string text_;
  std::string ie_field_;  // "<ie>," of the current IE
  double ie_frequency_ = 0.0;
  double cumulative_ = 0.0;
  std::size_t rank_ = 0;
};

}  // namespace mcsq::app
