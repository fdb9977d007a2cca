// Runs under a capped address space: a diagram that outgrows the memory the
// process may use ends the run with a diagnostic and status 1, never with a
// signal, and what was finished stays.
//
// AddressSanitizer reserves terabytes of address space at start, so a
// sanitized binary cannot run under such a cap at all: these tests skip
// themselves in the sanitizer build.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "process.h"

namespace mcsq::e2e {
namespace {

namespace fs = std::filesystem;


/// Runs the binary under test in `dir` with its address space capped at
/// `bytes` and `env` added to its environment; a run that loops is stopped
/// by a CPU limit, not waited for.
run_result run_capped(const fs::path& dir, const std::vector<std::string>& args, std::size_t bytes,
                      const std::vector<std::string>& env = {}) {
  launch how;
  how.address_space_limit = bytes;
  how.cpu_seconds = 60;
  how.env = env;
  return run_mcsq_with(dir, args, how);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr std::size_t mb = 1000 * 1000;

// 18 cut sets of two BEs each: a diagram of a few dozen nodes.
std::string small_model() {
  std::string be_data, cutsets;
  for (int i = 0; i < 9; ++i) {
    std::string a = "A" + std::to_string(i), b = "B" + std::to_string(i);
    std::string next = "B" + std::to_string((i + 1) % 9);
    be_data += (i ? "," : "") + ("\"" + a + "\":0.1,\"" + b + "\":0.2");
    cutsets += (i ? "," : "") +
               ("[\"I\",\"" + a + "\",\"" + b + "\"],[\"I\",\"" + a + "\",\"" + next + "\"]");
  }
  return "{\"ie_data\":{\"I\":1.0},\"be_data\":{" + be_data + "},\"cutsets\":[" + cutsets + "]}";
}

// From the smallest cap at which the binary starts up to a comfortable one,
// every run either finishes or stops with a diagnostic on the memory: the
// engines' first tables, their growth and the run's own allocations all meet
// the cap somewhere in this range.
TEST(MemoryLimit, EveryCapEndsInAResultOrAnOutOfMemoryDiagnostic) {
  SKIP_UNDER_ASAN();
  scratch_dir dir;
  write_file(dir / "m.json", small_model());
  int finished = 0;
  for (std::size_t cap = 6 * mb; cap <= 48 * mb; cap += 2 * mb) {
    fs::remove(dir / "m.out.csv");
    run_result r = run_capped(dir.path(), {"--json_file", "m.json", "--mcs_limit", "100"}, cap);
    const std::string at = "under a cap of " + std::to_string(cap / mb) + " MB: " + r.err;
    if (r.status == 0) {
      ++finished;
      EXPECT_TRUE(fs::exists(dir / "m.out.csv")) << at;
      EXPECT_TRUE(contains(r.out, "I,2.7378E-01,0.0000E+00,2.7378E-01")) << at;
    } else if (r.status != 127) {  // 127: too small a cap to even load the binary
      EXPECT_EQ(r.status, 1) << at;
      EXPECT_TRUE(contains(r.err, "mcsq: error: out of memory")) << at;
      EXPECT_TRUE(contains(r.err, "RLIMIT_AS of ")) << at;
      EXPECT_FALSE(fs::exists(dir / "m.out.csv")) << at;
    }
  }
  EXPECT_GT(finished, 0) << "no cap was large enough for the small model";
}

// IE SMALL with two cut sets, then IE BIG with the edges of a 3-regular
// graph of `n` vertices as cut sets of two BEs: the OR of such edges has no
// small diagram in any variable order, and it grows fast with `n`.
std::string two_ie_model(int n) {
  std::vector<int> stubs;
  for (int v = 0; v < n; ++v) stubs.insert(stubs.end(), {v, v, v});
  std::uint64_t state = 4;
  for (std::size_t i = stubs.size() - 1; i > 0; --i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::swap(stubs[i], stubs[(state >> 33) % (i + 1)]);
  }
  std::string be_data = "\"S1\":0.1,\"S2\":0.2";
  for (int v = 0; v < n; ++v) be_data += ",\"B" + std::to_string(v) + "\":0.01";
  std::string cutsets = "[\"SMALL\",\"S1\"],[\"S2\",\"SMALL\"]";
  for (std::size_t k = 0; k + 1 < stubs.size(); k += 2) {
    if (stubs[k] == stubs[k + 1]) continue;
    cutsets += ",[\"BIG\",\"B" + std::to_string(stubs[k]) + "\",\"B" +
               std::to_string(stubs[k + 1]) + "\"]";
  }
  return "{\"ie_data\":{\"SMALL\":0.5,\"BIG\":0.1},\"be_data\":{" + be_data + "},\"cutsets\":[" +
         cutsets + "]}";
}

TEST(MemoryLimit, ADiagramThatOutgrowsTheCapStopsTheRunNamingItsIe) {
  SKIP_UNDER_ASAN();
  scratch_dir dir;
  write_file(dir / "m.json", two_ie_model(150));
  write_file(dir / "m.out.csv", "an earlier summary\n");
  // CUDD reorders as the diagram grows, which takes long at large sizes: it
  // gets a cap that it meets early.
  const std::size_t cap = MCSQ_EXPECT_CUDD ? 44 * mb : 120 * mb;
  run_result r = run_capped(dir.path(), {"--json_file", "m.json", "--mcs_limit", "1e9"}, cap);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.rfind("mcsq: error: out of memory while quantifying initiating event 'BIG': "
                        "the BDD engine (",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(contains(r.err, "(the address-space limit RLIMIT_AS of ")) << r.err;
  // The diagnostic alone: nothing the engine says of its own failure.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  const std::string results = read_file(dir / "m.out");
  EXPECT_TRUE(contains(results, "Frequency for :  SMALL = ")) << results;
  EXPECT_FALSE(contains(results, "Frequency for :  BIG")) << results;
  EXPECT_EQ(read_file(dir / "m.out.csv"), "an earlier summary\n");
}

#ifdef MCSQ_FAILING_ALLOCATION
// Every allocation of 32 KiB or more of a run that grows the fallback
// engine's node table fails once, in turn: the engines' first tables, the
// growth of BuDDy's node table and of its operator caches, CUDD's node
// blocks, the loader's buffers and the memo table. Each run gives the
// undisturbed result or stops with a diagnostic on the memory.
TEST(MemoryLimit, EachLargeAllocationFailingInTurnEndsInAResultOrADiagnostic) {
  scratch_dir dir;
  write_file(dir / "m.json", two_ie_model(44));
  const std::vector<std::string> args{"--json_file", "m.json", "--mcs_limit", "1e9"};
  run_result clean = run_capped(dir.path(), args, RLIM_INFINITY);
  ASSERT_EQ(clean.status, 0) << clean.err;
  // The results table, without the time stamp that ends the console.
  const std::size_t from = clean.out.find("Detailed Results Table");
  const std::size_t to = clean.out.rfind('\n', clean.out.size() - 2) + 1;
  const std::string table = clean.out.substr(from, to - from);

  int engine_failures = 0, growth_failures = 0;
  for (int k = 1; k <= 30; ++k) {
    run_result r = run_capped(
        dir.path(), args, RLIM_INFINITY,
        {"LD_PRELOAD=" MCSQ_FAILING_ALLOCATION, "MCSQ_FAIL_LARGE_ALLOCATION=" + std::to_string(k)});
    const std::string at = "allocation " + std::to_string(k) + " failed: " + r.err;
    if (r.status == 0) {
      EXPECT_TRUE(contains(r.out, table)) << at;
      continue;
    }
    EXPECT_EQ(r.status, 1) << at;
    EXPECT_EQ(r.err.rfind("mcsq: error: out of memory while ", 0), 0u) << at;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << at;
    if (contains(r.err, ": the BDD engine (")) ++engine_failures;
    if (contains(r.err, "could not allocate memory in ")) ++growth_failures;
  }
  EXPECT_GT(engine_failures, 0);
  if (!MCSQ_EXPECT_CUDD) {
    EXPECT_GT(growth_failures, 0) << "the node table never grew";
  }
}
#endif

}  // namespace
}  // namespace mcsq::e2e
