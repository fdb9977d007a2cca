// The importance measures of a one-IE cut-set file in quad precision, as a
// reference for the digits of mcsq's importance file:
//
//   importance_reference MODEL.json LIMIT RUN.importance.csv
//
// The first LIMIT cut sets (the IE taken out) go to a diagram built here on
// CUDD, the rest to the min cut upper bound, joined as f1 + f2 − f1·f2 with
// the IE's frequency F ≤ 1 scaling both; every f(x=c) is evaluated again
// with the event's value set to c, in __float128, the diagram's nodes
// carrying both their function's probability and its complement's so that no
// subtraction is made but 1 − q. Birnbaum = f(x=1) − f(x=0), FV, RAW, RRW
// from those. Prints, per measure, the largest relative difference of the
// file's rows (the IE's and the total's) from the reference, with its event;
// with REFERENCE_TRACE=<event> in the environment, that event's rise of each
// portion on the error stream. With an MCUB portion, the ratios differ by
// as much as the run's f, which rounds each factor 1 − cut set on the scale
// of 1, differs from the bound itself.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <simdjson.h>

#ifdef MCSQ_CUDD_BUILT
#include <cudd.h>
#endif

namespace {

using quad = __float128;

struct model {
  double frequency = 1.0;
  std::vector<std::string> names;
  std::vector<double> value;
  std::vector<std::vector<int>> cutsets;  // IE taken out
};

model load(const char* path) {
  model m;
  simdjson::ondemand::parser parser;
  auto text = simdjson::padded_string::load(path);
  if (text.error()) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  simdjson::ondemand::document doc = parser.iterate(text.value());
  std::map<std::string, int> index;
  std::string ie;
  for (auto field : doc["ie_data"].get_object()) {
    ie = std::string(field.unescaped_key().value());
    m.frequency = field.value().get_double();
  }
  for (auto field : doc["be_data"].get_object()) {
    std::string name(field.unescaped_key().value());
    index[name] = static_cast<int>(m.names.size());
    m.names.push_back(name);
    m.value.push_back(field.value().get_double());
  }
  for (auto row : doc["cutsets"].get_array()) {
    std::vector<int> cs;
    for (auto item : row.get_array()) {
      std::string name(item.get_string().value());
      if (name == ie) continue;
      cs.push_back(index.at(name));
    }
    m.cutsets.push_back(cs);
  }
  return m;
}

#ifdef MCSQ_CUDD_BUILT

/// The diagram's inner nodes, children first, numbered from 1, with their
/// variable and children: 0 the constant true, an edge to a complemented
/// function as the bitwise not of its node's number.
struct flat {
  std::vector<int> var{0}, high{0}, low{0};
  int top = 0;
};

DdNode* build(DdManager* mgr, const std::vector<std::vector<int>>& rows, std::size_t a,
              std::size_t b) {
  if (b - a == 1) {
    DdNode* c = Cudd_ReadOne(mgr);
    Cudd_Ref(c);
    for (int x : rows[a]) {
      DdNode* t = Cudd_bddAnd(mgr, c, Cudd_bddIthVar(mgr, x));
      Cudd_Ref(t);
      Cudd_RecursiveDeref(mgr, c);
      c = t;
    }
    return c;
  }
  std::size_t m = a + (b - a) / 2;
  DdNode* l = build(mgr, rows, a, m);
  DdNode* r = build(mgr, rows, m, b);
  DdNode* u = Cudd_bddOr(mgr, l, r);
  Cudd_Ref(u);
  Cudd_RecursiveDeref(mgr, l);
  Cudd_RecursiveDeref(mgr, r);
  return u;
}

/// P(f) and P(¬f) of every node under the values `q`, children first.
void evaluate(const flat& d, const std::vector<quad>& q, std::vector<quad>& p,
              std::vector<quad>& np) {
  auto read = [&](int e, quad& pe, quad& npe) {
    bool c = e < 0;
    int n = c ? ~e : e;
    if (n == 0) {
      pe = 1, npe = 0;
    } else {
      pe = p[n], npe = np[n];
    }
    if (c) std::swap(pe, npe);
  };
  for (std::size_t v = 1; v < d.var.size(); ++v) {
    quad ph, nph, pl, npl;
    read(d.high[v], ph, nph);
    read(d.low[v], pl, npl);
    quad x = q[d.var[v]];
    p[v] = x * ph + (1 - x) * pl;
    np[v] = x * nph + (1 - x) * npl;
  }
}

#endif

struct measure_set {
  double birnbaum, fv, raw, rrw;
};

}  // namespace

int main(int argc, char** argv) {
#ifndef MCSQ_CUDD_BUILT
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "importance_reference needs the CUDD build\n");
  return 2;
#else
  if (argc != 4) {
    std::fprintf(stderr, "usage: importance_reference MODEL.json LIMIT RUN.importance.csv\n");
    return 2;
  }
  model m = load(argv[1]);
  const std::size_t limit =
      std::min<std::size_t>(std::strtoull(argv[2], nullptr, 10), m.cutsets.size());
  const std::size_t n = m.names.size();
  std::vector<char> named(n, 0);
  for (const auto& row : m.cutsets) {
    for (int x : row) named[x] = 1;
  }

  // The BDD portion.
  flat d;
  std::vector<quad> p, np;
  DdManager* mgr = Cudd_Init(static_cast<unsigned>(n), 0, CUDD_UNIQUE_SLOTS, CUDD_CACHE_SLOTS, 0);
  Cudd_AutodynEnable(mgr, CUDD_REORDER_SIFT);
  if (limit > 0) {
    DdNode* f = build(mgr, m.cutsets, 0, limit);
    Cudd_AutodynDisable(mgr);
    std::unordered_map<DdNode*, int> index;
    std::vector<std::pair<DdNode*, int>> stack{{Cudd_Regular(f), 0}};
    auto edge_of = [&](DdNode* e) {
      DdNode* r = Cudd_Regular(e);
      int i = Cudd_IsConstant(r) ? 0 : index.at(r);
      return Cudd_IsComplement(e) ? ~i : i;
    };
    while (!stack.empty()) {
      auto& [node, stage] = stack.back();
      if (Cudd_IsConstant(node) || index.count(node)) {
        stack.pop_back();
        continue;
      }
      if (stage < 2) {
        DdNode* child = Cudd_Regular(stage == 0 ? Cudd_T(node) : Cudd_E(node));
        ++stage;
        stack.push_back({child, 0});
        continue;
      }
      int i = static_cast<int>(d.var.size());
      d.var.push_back(static_cast<int>(Cudd_NodeReadIndex(node)));
      d.high.push_back(edge_of(Cudd_T(node)));
      d.low.push_back(edge_of(Cudd_E(node)));
      index[node] = i;
      stack.pop_back();
    }
    d.top = edge_of(f);
    p.resize(d.var.size());
    np.resize(d.var.size());
    std::fprintf(stderr, "diagram: %zu nodes\n", d.var.size() - 1);
  }
  std::vector<quad> q(n);
  for (std::size_t i = 0; i < n; ++i) q[i] = m.value[i];
  const quad F = m.frequency;

  auto f1_of = [&]() -> quad {
    if (limit == 0) return 0;
    evaluate(d, q, p, np);
    bool c = d.top < 0;
    int t = c ? ~d.top : d.top;
    quad pt = t == 0 ? 1 : p[t], npt = t == 0 ? 0 : np[t];
    return c ? npt : pt;
  };
  // 1 − ∏ (1 − v) as the union's running probability u + v·(1 − u): a sum
  // of non-negative terms that keeps its digits far below 1.
  auto f2_of = [&]() -> quad {
    quad u = 0;
    for (std::size_t r = limit; r < m.cutsets.size(); ++r) {
      quad v = 1;
      for (int x : m.cutsets[r]) v *= q[x];
      u += v * (1 - u);
    }
    return u;
  };
  auto f_of = [&]() {
    quad f1 = f1_of() * F, f2 = f2_of() * F;
    return f1 + f2 - f1 * f2;
  };
  const quad f = f_of();
  std::fprintf(stderr, "f1 %.17g f2 %.17g\n", static_cast<double>(f1_of() * F),
               static_cast<double>(f2_of() * F));
  const char* trace = std::getenv("REFERENCE_TRACE");
  std::map<std::string, measure_set> reference;
  for (std::size_t x = 0; x < n; ++x) {
    if (!named[x]) continue;
    quad keep = q[x];
    q[x] = 1;
    quad one = f_of();
    q[x] = 0;
    quad zero = f_of();
    q[x] = keep;
    if (trace != nullptr && m.names[x] == trace) {
      q[x] = 1;
      quad a1 = f1_of(), a2 = f2_of();
      q[x] = 0;
      quad b1 = f1_of(), b2 = f2_of();
      q[x] = keep;
      std::fprintf(stderr, "%s: f1 rise %.17g, f2 rise %.17g, Birnbaum %.17g\n", trace,
                   static_cast<double>(a1 - b1), static_cast<double>(a2 - b2),
                   static_cast<double>(one - zero));
    }
    reference[m.names[x]] = {static_cast<double>(one - zero), static_cast<double>((f - zero) / f),
                             static_cast<double>(one / f), static_cast<double>(f / zero)};
  }

  // The run's rows: Scope,IE,BE,Probability,Birnbaum,Fussell-Vesely,RAW,RRW.
  std::ifstream in(argv[3]);
  std::string line;
  std::getline(in, line);
  const char* labels[] = {"Birnbaum", "Fussell-Vesely", "RAW", "RRW"};
  double worst[4] = {0, 0, 0, 0};
  std::string worst_be[4];
  std::size_t rows = 0, mismatched_zero = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) cells.push_back(cell);
    if (cells.size() != 8) continue;
    auto it = reference.find(cells[2]);
    if (it == reference.end()) {
      std::fprintf(stderr, "event %s not in the reference\n", cells[2].c_str());
      return 1;
    }
    ++rows;
    const double ref[4] = {it->second.birnbaum, it->second.fv, it->second.raw, it->second.rrw};
    for (int k = 0; k < 4; ++k) {
      double got = std::strtod(cells[4 + k].c_str(), nullptr);
      double r = ref[k];
      double err;
      if (r == 0.0 || std::isinf(r) || std::isnan(r)) {
        err = (got == r || (std::isnan(got) && std::isnan(r))) ? 0.0 : INFINITY;
        if (err != 0.0) ++mismatched_zero;
      } else {
        err = std::fabs(got - r) / std::fabs(r);
      }
      if (err > worst[k]) {
        worst[k] = err;
        worst_be[k] = cells[2];
      }
    }
  }
  std::printf("f %.17g, %zu rows\n", static_cast<double>(f), rows);
  for (int k = 0; k < 4; ++k) {
    std::printf("  %-15s largest relative difference %.2e (%s)\n", labels[k], worst[k],
                worst_be[k].empty() ? "-" : worst_be[k].c_str());
  }
  if (mismatched_zero > 0)
    std::printf("  %zu figures differ from an exact 0, inf or nan\n", mismatched_zero);
  Cudd_Quit(mgr);
  return 0;
#endif
}
