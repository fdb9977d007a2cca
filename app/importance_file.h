#pragma once

#include <string>
#include <vector>

#include "analysis/common/symbol_table.h"
#include "analysis/input/preprocess.h"
#include "analysis/quantify/importance/importance_measures.h"

namespace mcsq {

/// The importance rows of one initiating event, in BE-table order.
struct importance_block {
  symbol ie;
  std::vector<quantify::importance::importance_row> rows;
};

/// The importance file as text, RFC 4180 CSV: the header
/// "Scope,IE,BE,Probability,Birnbaum,Fussell-Vesely,RAW,RRW", the rows of
/// every IE ("IE,<ie>,<be>,…") in the order given, then the rows of the total
/// ("Total,,<be>,…"). BEs go by the name the cut-set file gives them, before
/// any renaming (`sub_map`); names are quoted when they need it; numbers are
/// the shortest text that reads back as the same double.
std::string importance_table(const std::vector<importance_block>& ies,
                             const std::vector<quantify::importance::importance_row>& total,
                             const symbol_table& names, const input::substitution_map& sub_map);

/// Writes `text` as the importance file `name`, in one go like the summary
/// file.
void write_importance_file(const std::string& name, const std::string& text);

}  // namespace mcsq
