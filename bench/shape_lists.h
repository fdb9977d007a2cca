// Cut-set lists of simple shapes that fault trees give, for the construction
// benchmark: cut sets that share no event, redundant pairs with common-cause
// events, 2-of-3 voting systems in redundant pairs, ladders (a chain of shared
// events), and redundant trains on shared supports. Each is written with its
// cut sets in falling probability and its BE table in random or alphabetical
// order, as tools that write their events in database order give them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "bench/plant_model.h"
#include "bench/random_source.h"

namespace shapes {

/// A list under construction: events by name, cut sets of event indices.
class list_builder {
 public:
  std::uint32_t event(const std::string& name) {
    auto [it, added] = index_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
    if (added) {
      names_.push_back(name);
      // Probabilities from 1e-4 to about 5e-2, fixed by the name.
      std::uint64_t h = 1469598103934665603ull;
      for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      p_.push_back(1e-4 * static_cast<double>(1 + h % 500));
    }
    return it->second;
  }
  void cutset(const std::vector<std::string>& events) {
    std::set<std::uint32_t> row;
    for (const auto& e : events) row.insert(event(e));
    rows_.emplace_back(row.begin(), row.end());
  }
  std::size_t size() const { return rows_.size(); }

  /// The list as a model of one IE, cut sets in falling probability, the BE
  /// table sorted by name or in a random order of `seed`.
  plant::model model(bool alphabetical, std::uint64_t seed) const {
    std::vector<std::uint32_t> order(names_.size());
    std::iota(order.begin(), order.end(), 0u);
    if (alphabetical) {
      std::sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return names_[a] < names_[b]; });
    } else {
      plant::random_source rng{seed};
      for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[rng.below(k)]);
    }
    std::vector<std::uint32_t> place(order.size());
    plant::model m;
    m.ie_names = {"IE"};
    m.ie_f = {1.0};
    for (std::uint32_t k = 0; k < order.size(); ++k) {
      place[order[k]] = k;
      m.be_names.push_back(names_[order[k]]);
      m.be_p.push_back(p_[order[k]]);
    }
    std::vector<std::pair<double, std::vector<std::uint32_t>>> rows;
    for (const auto& r : rows_) {
      double f = 1.0;
      std::vector<std::uint32_t> row;
      for (auto e : r) {
        f *= p_[e];
        row.push_back(place[e]);
      }
      rows.emplace_back(f, std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [f, row] : rows) m.cutsets.push_back({0, std::move(row), f});
    return m;
  }

 private:
  std::map<std::string, std::uint32_t> index_;
  std::vector<std::string> names_;
  std::vector<double> p_;
  std::vector<std::vector<std::uint32_t>> rows_;
};

inline std::string n(const char* prefix, std::size_t i) { return prefix + std::to_string(i); }
inline std::string n(const char* prefix, std::size_t i, std::size_t j) {
  return prefix + std::to_string(i) + "_" + std::to_string(j);
}

/// `sets` cut sets of `size` events each, no event shared.
inline list_builder disjoint(std::size_t sets, std::size_t size) {
  list_builder b;
  for (std::size_t i = 0; i < sets; ++i) {
    std::vector<std::string> row;
    for (std::size_t j = 0; j < size; ++j) row.push_back(n("D", i, j));
    b.cutset(row);
  }
  return b;
}

/// `systems` redundant pairs of pumps A, B with a common-cause event C and a
/// shared support of every fourth system: {A, B}, {C}, {S}, and each pump
/// with the other's maintenance M.
inline list_builder redundant_pairs(std::size_t systems) {
  list_builder b;
  for (std::size_t i = 0; i < systems; ++i) {
    b.cutset({n("PA", i), n("PB", i)});
    b.cutset({n("PC", i)});
    b.cutset({n("PS", i / 4)});
    b.cutset({n("PA", i), n("PMB", i)});
    b.cutset({n("PB", i), n("PMA", i)});
  }
  return b;
}

/// `pairs` pairs of 2-of-3 voting systems, each pair failing once both of
/// its systems fail; a system fails by two of its three channels or by its
/// common-cause event.
inline list_builder voting_pairs(std::size_t pairs) {
  list_builder b;
  for (std::size_t p = 0; p < pairs; ++p) {
    std::vector<std::vector<std::string>> ways[2];
    for (std::size_t s = 0; s < 2; ++s) {
      const std::size_t sys = 2 * p + s;
      for (auto [x, y] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
        ways[s].push_back({n("V", sys, x), n("V", sys, y)});
      }
      ways[s].push_back({n("VC", sys)});
    }
    for (const auto& a : ways[0]) {
      for (const auto& c : ways[1]) {
        std::vector<std::string> row = a;
        row.insert(row.end(), c.begin(), c.end());
        b.cutset(row);
      }
    }
  }
  return b;
}

/// A ladder of `rungs` rungs: {x_i, y_i} and {x_i, x_i+1, z_i}.
inline list_builder ladder(std::size_t rungs) {
  list_builder b;
  for (std::size_t i = 0; i < rungs; ++i) {
    b.cutset({n("LX", i), n("LY", i)});
    if (i + 1 < rungs) b.cutset({n("LX", i), n("LX", i + 1), n("LZ", i)});
  }
  return b;
}

/// `systems` systems of `trains` redundant trains of `components` components
/// each, train t of a system fed by support t % `supports` of that system: a
/// system fails once every train fails, a train by any of its components or
/// its support. The minimal cut sets: for each set of supports that fail,
/// one component of every train that none of them feeds.
inline list_builder trains_on_supports(std::size_t systems, std::size_t trains,
                                       std::size_t components, std::size_t supports) {
  list_builder b;
  for (std::size_t s = 0; s < systems; ++s) {
    for (std::size_t failed = 1; failed < (std::size_t{1} << supports); ++failed) {
      std::vector<std::string> base;
      for (std::size_t k = 0; k < supports; ++k) {
        if (failed & (std::size_t{1} << k)) base.push_back(n("TS", s, k));
      }
      std::vector<std::size_t> open;
      for (std::size_t t = 0; t < trains; ++t) {
        if (!(failed & (std::size_t{1} << (t % supports)))) open.push_back(t);
      }
      // Each support of `failed` must feed a train, or the set is not minimal.
      bool minimal = true;
      for (std::size_t k = 0; k < supports; ++k) {
        if ((failed & (std::size_t{1} << k)) && k >= trains) minimal = false;
      }
      if (!minimal) continue;
      std::vector<std::vector<std::string>> rows{base};
      for (std::size_t t : open) {
        std::vector<std::vector<std::string>> longer;
        for (const auto& row : rows) {
          for (std::size_t c = 0; c < components; ++c) {
            longer.push_back(row);
            longer.back().push_back("TC" + std::to_string(s) + "_" + std::to_string(t) + "_" +
                                    std::to_string(c));
          }
        }
        rows = std::move(longer);
      }
      for (const auto& row : rows) b.cutset(row);
    }
    // No support failed: one component of every train.
    std::vector<std::vector<std::string>> rows(1);
    for (std::size_t t = 0; t < trains; ++t) {
      std::vector<std::vector<std::string>> longer;
      for (const auto& row : rows) {
        for (std::size_t c = 0; c < components; ++c) {
          longer.push_back(row);
          longer.back().push_back("TC" + std::to_string(s) + "_" + std::to_string(t) + "_" +
                                  std::to_string(c));
        }
      }
      rows = std::move(longer);
    }
    for (const auto& row : rows) b.cutset(row);
  }
  return b;
}

struct shape {
  std::string label;  // also the file's stem
  list_builder list;
};

/// The families at sizes from about 20 cut sets up (the disjoint ones up to
/// 4,000 events, whose diagram is a chain that deep: past the evaluation's
/// recursion allowance of 5,000 nested calls a run stops with its error).
inline std::vector<shape> families() {
  std::vector<shape> all;
  for (std::size_t k : {20, 40, 80, 320, 1000}) all.push_back({n("disjoint", k), disjoint(k, 4)});
  for (std::size_t k : {4, 16, 64, 256}) all.push_back({n("pairs", k), redundant_pairs(k)});
  for (std::size_t k : {2, 8, 32, 128}) all.push_back({n("voting", k), voting_pairs(k)});
  for (std::size_t k : {10, 100, 400, 2000}) all.push_back({n("ladder", k), ladder(k)});
  all.push_back({"trains_1x3x4", trains_on_supports(1, 3, 4, 2)});
  all.push_back({"trains_4x3x6", trains_on_supports(4, 3, 6, 2)});
  all.push_back({"trains_2x4x6", trains_on_supports(2, 4, 6, 2)});
  all.push_back({"trains_3x4x8", trains_on_supports(3, 4, 8, 3)});
  return all;
}

}  // namespace shapes
