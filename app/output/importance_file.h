#pragma once

#include <string>
#include <vector>

#include "analysis/common/symbol_table.h"
#include "analysis/input/preprocess.h"
#include "analysis/importance/importance_measures.h"

namespace mcsq::app {

/// The importance file, RFC 4180 CSV, formed as the run goes: the header
/// "Scope,IE,BE,Probability,Birnbaum,Fussell-Vesely,RAW,RRW", the rows of
/// every IE ("IE,<ie>,<be>,…") in the order they are added, then the rows of
/// the total ("Total,,<be>,…"). BEs go by the name the cut-set file gives
/// them, before any renaming (`sub_map`); names are quoted when they need it;
/// numbers are the shortest text that reads back as the same double. Rows
/// are kept as text, not as figures, which is the smaller of the two.
class importance_file {
 public:
  importance_file(const symbol_table& names, const input::substitution_map& sub_map);

  void add_ie(symbol ie, const std::vector<importance::importance_row>& rows);
  void add_total(const std::vector<importance::importance_row>& rows);
  const std::string& text() const { return text_; }

 private:
  void add_rows(const std::string& scope, const std::vector<importance::importance_row>& rows);

  const symbol_table& names_;
  std::vector<symbol> original_;     // BE as named in the file, by symbol
  std::vector<std::string> be_text_;  // "<be>,<probability>", made once per BE
  std::string text_;
};

}  // namespace mcsq::app
