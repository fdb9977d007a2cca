// Times sensitivity cases against the point run they repeat: whole runs of
// the binary on a cut-set file, every cut set in the BDD, without and with
// --sensitivity (1,000 cases, each scaling one to five BEs by factors from
// 0.1 to 3) and with --groups as well (20 groups of three BEs), one after
// the other, three rounds.
// Usage: sensitivity_bench MCSQ CUTSET_FILE   (the file unpacked, e.g.
//          zcat /work/shared/models/edf9204.json.gz > /tmp/edf9204.json)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/common/symbol_table.h"
#include "analysis/input/load_json.h"

namespace {

using clock_type = std::chrono::steady_clock;

/// 1,000 cases and 20 groups over the BEs of `model`, drawn from a fixed seed.
void write_case_file(const std::string& model, const std::string& out) {
  mcsq::symbol_table names;
  auto [cutsets, ies, bes] = mcsq::input::load_json(model, names);
  std::vector<std::string> be;
  for (const auto& [s, value] : bes) be.emplace_back(names.name(s));
  std::mt19937_64 random(20270105);
  auto pick = [&] { return be[random() % be.size()]; };
  std::ofstream file(out);
  file << "{\"groups\": {";
  for (int g = 0; g < 20; ++g) {
    std::vector<std::string> members;
    while (members.size() < 3 && members.size() < be.size()) {
      std::string e = pick();
      bool seen = false;
      for (const auto& m : members) seen = seen || m == e;
      if (!seen) members.push_back(e);
    }
    file << (g ? ", " : "") << "\"G" << g << "\": [";
    for (std::size_t k = 0; k < members.size(); ++k) file << (k ? ", \"" : "\"") << members[k] << '"';
    file << "]";
  }
  file << "}, \"cases\": [";
  for (int c = 0; c < 1000; ++c) {
    std::vector<std::string> chosen;
    const std::size_t n = 1 + random() % 5;
    while (chosen.size() < n && chosen.size() < be.size()) {
      std::string e = pick();
      bool seen = false;
      for (const auto& m : chosen) seen = seen || m == e;
      if (!seen) chosen.push_back(e);
    }
    file << (c ? ", " : "") << "{\"name\": \"case " << c << "\", \"scale\": {";
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      file << (k ? ", \"" : "\"") << chosen[k] << "\": " << 0.1 + 0.001 * (random() % 2900);
    }
    file << "}}";
  }
  file << "]}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sensitivity_bench MCSQ CUTSET_FILE\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "mcsq-sensitivity-bench";
  fs::create_directories(dir);
  const std::string cases = (dir / "cases.json").string();
  write_case_file(argv[2], cases);
  const std::string common = std::string(argv[1]) + " --json_file " + argv[2] +
                             " --mcs_limit 100000000 --no-progress --output_filename " +
                             (dir / "run").string();
  const std::string runs[3] = {common + " > /dev/null",
                               common + " --sensitivity " + cases + " > /dev/null",
                               common + " --sensitivity " + cases + " --groups " + cases +
                                   " > /dev/null"};
  for (int round = 0; round < 3; ++round) {
    double took[3];
    for (int k = 0; k < 3; ++k) {
      auto start = clock_type::now();
      if (std::system(runs[k].c_str()) != 0) {
        std::fprintf(stderr, "the run failed: %s\n", runs[k].c_str());
        return 1;
      }
      took[k] = std::chrono::duration<double>(clock_type::now() - start).count();
    }
    std::printf(
        "%s: point run %.2f s, with 1,000 cases %.2f s (ratio %.2f), and 20 groups %.2f s "
        "(ratio %.2f)\n",
        argv[2], took[0], took[1], took[1] / took[0], took[2], took[2] / took[0]);
  }
  fs::remove_all(dir);
  return 0;
}
