#pragma once

// A generator of cut-set lists shaped like those of a plant's PRA, for the
// construction benchmark: support systems (power, cooling) of two to four
// redundant trains that front-line trains depend on, common-cause events of
// whole systems and of train pairs, operator actions that start or back up a
// function, and per initiating event a few accident sequences, each the
// failure of one to three safety functions. The minimal cut sets of every
// sequence are expanded from that fault logic, truncated by frequency,
// minimised, and written in falling frequency with the initiating events
// interleaved: the list a quantification tool gets from a cut-set generator.
//
// The structure (how many trains, components, which dependencies, which
// functions each sequence needs) is drawn from the seed; the size of the
// plant and the number of cut sets are the caller's. Deterministic.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <unordered_set>
#include <vector>

#include "random_source.h"

namespace plant {

using bench::random_source;

struct shape {
  int systems = 12;  // support and front-line systems together
  int ies = 4;
  std::uint64_t seed = 1;
};

struct cutset {
  std::uint32_t ie;
  std::vector<std::uint32_t> bes;  // ascending BE numbers
  double frequency;
};

struct model {
  std::vector<std::string> be_names;  // in the order a fault-tree tool would list them
  std::vector<double> be_p;
  std::vector<std::string> ie_names;
  std::vector<double> ie_f;
  std::vector<cutset> cutsets;  // falling frequency
};

namespace detail {

// Fault logic: a gate is a basic event, or the AND / OR of other gates.
struct gate {
  enum kind { basic, all, any } what;
  std::uint32_t be = 0;
  std::vector<std::uint32_t> inputs;
};

struct product {
  std::vector<std::uint32_t> bes;  // ascending
  double p;
  std::uint64_t key;  // sum of the members' keys: a subset's key is a partial sum
};

class builder {
 public:
  builder(model& m, random_source& rng) : m_(m), rng_(rng) {}

  std::uint32_t basic(std::string name, double p) {
    m_.be_names.push_back(std::move(name));
    m_.be_p.push_back(p);
    keys_.push_back(rng_.next() | 1);
    gates_.push_back({gate::basic, static_cast<std::uint32_t>(m_.be_p.size() - 1), {}});
    return static_cast<std::uint32_t>(gates_.size() - 1);
  }
  std::uint32_t join(gate::kind what, std::vector<std::uint32_t> inputs) {
    if (inputs.size() == 1) return inputs[0];
    gates_.push_back({what, 0, std::move(inputs)});
    return static_cast<std::uint32_t>(gates_.size() - 1);
  }

  // The minimal products of `g` with a probability of at least `floor`,
  // highest first.
  const std::vector<product>& products(std::uint32_t g, double floor) {
    if (memo_.size() < gates_.size()) {
      memo_.resize(gates_.size());
      memo_floor_.resize(gates_.size(), 2.0);
    }
    if (memo_floor_[g] == floor) return memo_[g];
    std::vector<product> out;
    const gate& gt = gates_[g];
    if (gt.what == gate::basic) {
      if (m_.be_p[gt.be] >= floor) out.push_back({{gt.be}, m_.be_p[gt.be], keys_[gt.be]});
    } else if (gt.what == gate::any) {
      for (std::uint32_t in : gt.inputs) {
        const auto& part = products(in, floor);
        out.insert(out.end(), part.begin(), part.end());
      }
    } else {
      out.push_back({{}, 1.0, 0});
      for (std::uint32_t in : gt.inputs) {
        const std::vector<product> part = products(in, floor);
        std::vector<product> next;
        for (const product& a : out) {
          for (const product& b : part) {
            double p = a.p * b.p;
            if (p < floor) break;  // `part` falls
            product c;
            std::set_union(a.bes.begin(), a.bes.end(), b.bes.begin(), b.bes.end(),
                           std::back_inserter(c.bes));
            // A repeated event counts once.
            c.p = 1.0;
            c.key = 0;
            for (auto be : c.bes) {
              c.p *= m_.be_p[be];
              c.key += keys_[be];
            }
            if (c.p >= floor) next.push_back(std::move(c));
          }
        }
        out = std::move(next);
        sort_falling(out);
      }
    }
    minimise(out);
    memo_[g] = std::move(out);
    memo_floor_[g] = floor;
    return memo_[g];
  }

  static void sort_falling(std::vector<product>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const product& a, const product& b) { return a.p > b.p; });
  }

  // Drops repeats and every product that holds another one.
  void minimise(std::vector<product>& list) const {
    std::stable_sort(list.begin(), list.end(), [](const product& a, const product& b) {
      return a.bes.size() < b.bes.size();
    });
    std::unordered_set<std::uint64_t> kept;
    std::vector<product> out;
    for (product& c : list) {
      if (kept.count(c.key)) continue;
      bool absorbed = false;
      const std::size_t n = c.bes.size();
      if (n > 1 && n <= 16) {
        for (std::uint32_t mask = 1; mask + 1 < (1u << n) && !absorbed; ++mask) {
          std::uint64_t key = 0;
          for (std::size_t k = 0; k < n; ++k) {
            if (mask & (1u << k)) key += keys_[c.bes[k]];
          }
          absorbed = kept.count(key) != 0;
        }
      }
      if (absorbed) continue;
      kept.insert(c.key);
      out.push_back(std::move(c));
    }
    sort_falling(out);
    list = std::move(out);
  }

 private:
  model& m_;
  random_source& rng_;
  std::vector<gate> gates_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::vector<product>> memo_;
  std::vector<double> memo_floor_;
};

}  // namespace detail

/// A plant model with the `wanted` most frequent minimal cut sets of all its
/// initiating events (fewer when the logic has fewer).
inline model make_model(const shape& s, std::size_t wanted) {
  using detail::gate;
  model m;
  random_source rng{s.seed * 0x2545F4914F6CDD1Dull + 7};
  detail::builder b(m, rng);

  struct system {
    std::vector<std::uint32_t> trains;  // gate of each train's failure
    std::uint32_t failure;              // all trains fail
  };
  auto make_system = [&](const std::string& name, int trains, int components,
                         const std::vector<system>& supports) {
    system sys;
    // Common-cause events: the whole system, and for three trains or more one
    // per pair of trains.
    std::uint32_t ccf = b.basic(name + "-CCF", rng.log_uniform(1e-6, 1e-4));
    std::vector<std::vector<std::uint32_t>> pair_ccf(static_cast<std::size_t>(trains));
    if (trains >= 3) {
      for (int a = 0; a < trains; ++a) {
        for (int c = a + 1; c < trains; ++c) {
          std::uint32_t e = b.basic(name + "-CCF" + std::to_string(a) + std::to_string(c),
                                    rng.log_uniform(1e-6, 3e-5));
          pair_ccf[static_cast<std::size_t>(a)].push_back(e);
          pair_ccf[static_cast<std::size_t>(c)].push_back(e);
        }
      }
    }
    // One or two support systems feed the trains, train k from train k mod t.
    std::vector<const system*> fed_by;
    if (!supports.empty()) {
      fed_by.push_back(&supports[rng.next() % supports.size()]);
      if (supports.size() > 1 && rng.uniform() < 0.5) {
        const system* other = &supports[rng.next() % supports.size()];
        if (other != fed_by[0]) fed_by.push_back(other);
      }
    }
    for (int k = 0; k < trains; ++k) {
      std::vector<std::uint32_t> causes;
      const int parts = std::max(1, components + rng.between(-1, 1));
      for (int c = 0; c < parts; ++c) {
        // Pumps and diesels fail more often than valves and breakers.
        double p = c == 0 ? rng.log_uniform(1e-3, 3e-2) : rng.log_uniform(1e-5, 3e-3);
        causes.push_back(b.basic(name + "-T" + std::to_string(k) + "-C" + std::to_string(c), p));
      }
      if (rng.uniform() < 0.3) {
        causes.push_back(b.basic(name + "-T" + std::to_string(k) + "-MNT", rng.log_uniform(1e-3, 1e-2)));
      }
      causes.push_back(ccf);
      for (auto e : pair_ccf[static_cast<std::size_t>(k)]) causes.push_back(e);
      for (const system* f : fed_by) causes.push_back(f->trains[static_cast<std::size_t>(k) % f->trains.size()]);
      sys.trains.push_back(b.join(gate::any, causes));
    }
    sys.failure = b.join(gate::all, sys.trains);
    return sys;
  };

  const int support_count = std::max(2, s.systems / 3);
  const int front_count = std::max(2, s.systems - support_count);
  std::vector<system> supports, fronts;
  for (int j = 0; j < support_count; ++j) {
    supports.push_back(make_system("SUP" + std::to_string(j), rng.between(2, 4), rng.between(2, 4),
                                   std::vector<system>(supports.begin(), supports.end())));
  }
  for (int i = 0; i < front_count; ++i) {
    fronts.push_back(make_system("FRN" + std::to_string(i), rng.between(2, 4), rng.between(3, 6), supports));
  }

  // Safety functions: one system, two alternative systems, or a system an
  // operator has to start (or back up).
  const int operator_count = std::max(2, s.systems / 4);
  std::vector<std::uint32_t> operators;
  for (int h = 0; h < operator_count; ++h) {
    operators.push_back(b.basic("OPR" + std::to_string(h), rng.log_uniform(1e-3, 1e-1)));
  }
  std::vector<std::uint32_t> functions;
  for (int f = 0; f < front_count; ++f) {
    const system& one = fronts[static_cast<std::size_t>(f)];
    const system& two = fronts[static_cast<std::size_t>((f + 1 + rng.next() % (front_count - 1)) % front_count)];
    std::uint32_t op = operators[rng.next() % operators.size()];
    switch (rng.next() % 4) {
      case 0: functions.push_back(one.failure); break;
      case 1: functions.push_back(b.join(gate::all, {one.failure, two.failure})); break;
      case 2: functions.push_back(b.join(gate::any, {op, one.failure})); break;
      default:
        functions.push_back(b.join(gate::all, {one.failure, b.join(gate::any, {op, two.failure})}));
    }
  }

  // Initiating events and their sequences.
  std::vector<std::uint32_t> tops;
  for (int e = 0; e < s.ies; ++e) {
    m.ie_names.push_back("IE" + std::to_string(e));
    m.ie_f.push_back(rng.log_uniform(1e-3, 1.0));
    std::vector<std::uint32_t> sequences;
    const int count = rng.between(3, 6);
    for (int q = 0; q < count; ++q) {
      std::vector<std::uint32_t> fails;
      const int needed = rng.between(1, 3);
      for (int k = 0; k < needed; ++k) fails.push_back(functions[rng.next() % functions.size()]);
      std::sort(fails.begin(), fails.end());
      fails.erase(std::unique(fails.begin(), fails.end()), fails.end());
      sequences.push_back(b.join(gate::all, fails));
    }
    tops.push_back(b.join(gate::any, sequences));
  }

  // Lower the truncation until the list is long enough, then keep its head.
  const double top_f = *std::max_element(m.ie_f.begin(), m.ie_f.end());
  double cutoff = top_f * 1e-6;
  for (int round = 0; round < 40; ++round) {
    m.cutsets.clear();
    for (std::uint32_t e = 0; e < m.ie_f.size(); ++e) {
      for (const auto& c : b.products(tops[e], cutoff / m.ie_f[e])) {
        m.cutsets.push_back({e, c.bes, c.p * m.ie_f[e]});
      }
    }
    if (m.cutsets.size() >= wanted) break;
    cutoff /= 3.0;
  }
  std::stable_sort(m.cutsets.begin(), m.cutsets.end(),
                   [](const cutset& a, const cutset& c) { return a.frequency > c.frequency; });
  if (m.cutsets.size() > wanted) m.cutsets.resize(wanted);
  return m;
}

/// The model as a cut-set file. With `shuffle_bes` the BE table is written in
/// a random order, as a tool that lists BEs in no useful order would.
inline std::string to_json(const model& m, bool shuffle_bes, std::uint64_t seed = 1) {
  std::vector<std::uint32_t> order(m.be_names.size());
  std::iota(order.begin(), order.end(), 0u);
  if (shuffle_bes) {
    random_source rng{seed ^ 0x5DEECE66Dull};
    for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[rng.next() % k]);
  }
  std::string out = "{\n  \"ie_data\": {";
  char number[40];
  for (std::size_t e = 0; e < m.ie_names.size(); ++e) {
    std::snprintf(number, sizeof number, "%.17g", m.ie_f[e]);
    out += (e ? ",\n    \"" : "\n    \"") + m.ie_names[e] + "\": " + number;
  }
  out += "\n  },\n  \"be_data\": {";
  for (std::size_t k = 0; k < order.size(); ++k) {
    std::snprintf(number, sizeof number, "%.17g", m.be_p[order[k]]);
    out += (k ? ",\n    \"" : "\n    \"") + m.be_names[order[k]] + "\": " + number;
  }
  out += "\n  },\n  \"cutsets\": [";
  for (std::size_t c = 0; c < m.cutsets.size(); ++c) {
    out += c ? ",\n    [\"" : "\n    [\"";
    out += m.ie_names[m.cutsets[c].ie];
    out += '"';
    for (auto be : m.cutsets[c].bes) out += ", \"" + m.be_names[be] + '"';
    out += ']';
  }
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace plant
