#pragma once

#include <string>
#include <vector>

#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/input/preprocess.h"
#include "analysis/uncertainty/ie_sampler.h"
#include "analysis/uncertainty/uncertainty_file.h"

namespace mcsq::uncertainty {

/// The uncertainty file bound to the loaded model: for every event of the
/// model the file names, where its samples come from. A `same_as` event takes
/// the source at the end of its chain, with that source's stream, so it has
/// the very same draw in every sample; a chain that ends at an event without a
/// distribution keeps that event's point value. Each link of the chains is
/// followed once, so the binding takes time linear in the file's events.
class event_sources {
 public:
  /// Throws a `run_error` naming the file and the event for a name that is
  /// no BE (resp. IE) of the model, by the names of the cut-set file before
  /// any renaming (`sub_map`), and for a `same_as` that names no such event.
  event_sources(const uncertainty_description& described, const symbol_table& names,
                const input::substitution_map& sub_map, const event_table& bes,
                const event_table& ies);

  /// The source of model event `s` as a BE (resp. as an IE), null when its
  /// samples are its point value.
  const value_source* be(symbol s) const { return find(be_, s); }
  const value_source* ie(symbol s) const { return find(ie_, s); }

  /// How many sources there are, and the number of one of them (a pointer
  /// `be` or `ie` gave), from 0 to that count.
  std::size_t size() const { return sources_.size(); }
  std::size_t index(const value_source* source) const {
    return static_cast<std::size_t>(source - sources_.data());
  }

  /// The name of model event `s` in the cut-set file.
  std::string_view original_name(symbol s) const;

 private:
  const value_source* find(const std::vector<int>& of, symbol s) const;
  std::vector<value_source> sources_;
  std::vector<int> be_, ie_;  // by symbol, an index into sources_ or -1
  const symbol_table& names_;
  std::vector<symbol> original_;  // by symbol
};

}  // namespace mcsq::uncertainty
