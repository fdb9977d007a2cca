// Loading, sanitising and the split of a cut-set file, timed against
// simdjson's own DOM parse of the same file. Every run is a process of its
// own, the two kinds taking turns, so that the peak memory of one run is not
// mixed with that of another (nor with what an earlier run left in the heap);
// the best time and the highest peak of each kind are reported.
//
//   load_bench FILE [REPEAT=5] [MCS_LIMIT=half the cut sets]
//
// Target: ours below 2 × the DOM parse in time, and a peak RSS below 3 × the
// file's size. Make a file with generate_model.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <simdjson.h>

#include "analysis/input/load_json.h"
#include "analysis/input/preprocess.h"
#include "analysis/partition/split_mcs_standard.h"

namespace {

using namespace mcsq;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int child_dom(const char* file) {
  auto start = clock_type::now();
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (auto e = parser.load(file).get(doc)) {
    std::fprintf(stderr, "DOM parse failed: %s\n", simdjson::error_message(e));
    return 1;
  }
  double t = seconds_since(start);
  std::size_t rows = doc["cutsets"].get_array().size();
  std::printf("%.6f %ld %zu\n", t, peak_rss_kib(), rows);
  return 0;
}

int child_ours(const char* file, double limit) {
  auto start = clock_type::now();
  symbol_table names;
  auto [cutsets, ies, bes] = input::load_json(std::string(file), names);
  double t_load = seconds_since(start);
  auto t1 = clock_type::now();
  auto [sub_map, new_bes, new_mcs] = input::preprocess(std::move(bes), cutsets, names);
  cutsets = cutset_list();  // the driver drops the loaded list the same way
  double t_pre = seconds_since(t1);
  auto t2 = clock_type::now();
  double N = limit < 0 ? static_cast<double>(new_mcs.size() / 2) : limit;
  auto [bdd, mcub, be_order] = partition::split_mcs_standard(ies, new_bes, new_mcs, N);
  double t_split = seconds_since(t2);
  double t = seconds_since(start);
  std::size_t bdd_rows = 0;
  for (const auto& entry : bdd) bdd_rows += entry.second.size();
  std::printf("%.6f %ld %zu %zu %.6f %.6f %.6f\n", t, peak_rss_kib(), new_mcs.size(), bdd_rows,
              t_load, t_pre, t_split);
  return 0;
}

std::string run_child(const std::string& self, const std::string& args) {
  std::string command = "'" + self + "' --child " + args;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  char line[512] = {};
  std::string out;
  while (std::fgets(line, sizeof line, pipe)) out += line;
  if (pclose(pipe) != 0) return {};
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--child") {
    if (std::string(argv[2]) == "dom") return child_dom(argv[3]);
    return child_ours(argv[3], argc > 4 ? std::atof(argv[4]) : -1.0);
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [REPEAT] [MCS_LIMIT]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const std::string repeat = argc > 2 ? argv[2] : "5";
  const std::string limit = argc > 3 ? argv[3] : "-1";
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    std::perror(file.c_str());
    return 1;
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';

  const std::string quoted_file = "'" + file + "'";
  double dom_t = 1e300, ours_t = 1e300, t_load = 0, t_pre = 0, t_split = 0;
  long dom_rss = 0, ours_rss = 0;
  std::size_t dom_rows = 0, rows = 0, bdd_rows = 0;
  for (int r = 0; r < std::max(1, std::atoi(repeat.c_str())); ++r) {
    std::string dom = run_child(self, "dom " + quoted_file);
    std::string ours = run_child(self, "ours " + quoted_file + " " + limit);
    double t1, t2, l, p, sp;
    long rss1, rss2;
    if (std::sscanf(dom.c_str(), "%lf %ld %zu", &t1, &rss1, &dom_rows) != 3 ||
        std::sscanf(ours.c_str(), "%lf %ld %zu %zu %lf %lf %lf", &t2, &rss2, &rows, &bdd_rows, &l,
                    &p, &sp) != 7) {
      std::fprintf(stderr, "a measuring process failed\n");
      return 1;
    }
    dom_t = std::min(dom_t, t1);
    dom_rss = std::max(dom_rss, rss1);
    if (t2 < ours_t) {
      ours_t = t2;
      t_load = l;
      t_pre = p;
      t_split = sp;
    }
    ours_rss = std::max(ours_rss, rss2);
  }
  if (rows != dom_rows) {
    std::fprintf(stderr, "%zu cut sets loaded, but the DOM parse holds %zu\n", rows, dom_rows);
    return 1;
  }
  const double size = static_cast<double>(st.st_size);
  std::printf("file            %.1f MB, %zu cut sets (%zu to the BDD)\n", size / 1e6, rows,
              bdd_rows);
  std::printf("simdjson DOM    %.1f ms   peak RSS %.1f MB (%.2f x file)\n", dom_t * 1e3,
              dom_rss / 1024.0 * 1.048576, dom_rss * 1024.0 / size);
  std::printf(
      "load+sanitise+split %.1f ms (load %.1f, sanitise %.1f, split %.1f)   peak RSS %.1f MB "
      "(%.2f x file)\n",
      ours_t * 1e3, t_load * 1e3, t_pre * 1e3, t_split * 1e3, ours_rss / 1024.0 * 1.048576,
      ours_rss * 1024.0 / size);
  std::printf("time ratio      %.2f (target < 2)\n", ours_t / dom_t);
  std::printf("peak / file     %.2f (target < 3)\n", ours_rss * 1024.0 / size);
  return (ours_t < 2 * dom_t && ours_rss * 1024.0 < 3 * size) ? 0 : 3;
}
