// Insertion-ordered tables: the run's tables (a vector of entries plus a
// dense position array over interned ids) against tsl::ordered_map keyed by
// name, on the work a run does with them: 50,000 BEs inserted in order, then
// one lookup per cut-set element of a model of 10^6 cut sets.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <tsl/ordered_map.h>

#include "analysis/common/ordered_table.h"
#include "analysis/common/symbol_table.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

}  // namespace

int main() {
  constexpr std::size_t events = 50000;
  constexpr std::size_t lookups = 4000000;  // about four names per cut set

  std::vector<std::string> names;
  for (std::size_t i = 0; i < events; ++i) names.push_back("TRAIN-A-COMPONENT-" + std::to_string(i));
  std::mt19937_64 random(7);
  std::vector<std::size_t> picks(lookups);
  for (auto& p : picks) p = random() % events;

  // Interned ids, as the loader leaves them.
  mcsq::symbol_table symbols;
  std::vector<mcsq::symbol> ids;
  for (const auto& n : names) ids.push_back(symbols.intern(n));

  auto start = clock_type::now();
  mcsq::ordered_table<double> dense;
  for (std::size_t i = 0; i < events; ++i) dense.insert(ids[i], 1.0 / static_cast<double>(i + 1));
  double insert_dense = seconds_since(start);
  start = clock_type::now();
  double sum_dense = 0.0;
  for (std::size_t p : picks) sum_dense += *dense.find(ids[p]);
  double find_dense = seconds_since(start);

  start = clock_type::now();
  tsl::ordered_map<std::string, double> by_name;
  for (std::size_t i = 0; i < events; ++i) by_name.emplace(names[i], 1.0 / static_cast<double>(i + 1));
  double insert_named = seconds_since(start);
  start = clock_type::now();
  double sum_named = 0.0;
  for (std::size_t p : picks) sum_named += by_name.find(names[p])->second;
  double find_named = seconds_since(start);

  std::printf("%zu entries, %zu lookups\n", events, lookups);
  std::printf("ordered_table (dense ids): insert %.2f ms, lookups %.2f ms (%.1f ns each)\n",
              insert_dense * 1e3, find_dense * 1e3, find_dense * 1e9 / lookups);
  std::printf("tsl::ordered_map (names):  insert %.2f ms, lookups %.2f ms (%.1f ns each)\n",
              insert_named * 1e3, find_named * 1e3, find_named * 1e9 / lookups);
  std::printf("checksums agree: %s\n", sum_dense == sum_named ? "yes" : "NO");
  return sum_dense == sum_named ? 0 : 1;
}
