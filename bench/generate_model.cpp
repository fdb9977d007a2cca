// Writes a synthetic cut-set file of a given size, the same bytes for the
// same arguments, for the benchmarks of loading and quantification.
//
//   generate_model OUT [CUTSETS=1000000] [IES=8] [BES=50000] [SEED=1]
//
// The defaults give about 56 MB. Cut sets hold 1 to 6 BEs (3.5 on average)
// after their IE, which stands first, last or in between; BEs are drawn with
// a strong skew toward the low numbers, as real models name a few support
// systems in most cut sets. One BE name in ten holds a character that name
// sanitising replaces, and a few names carry JSON escapes, so that every path
// of the loader and of sanitising is exercised at scale.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "random_source.h"

namespace {

using bench::random_source;

struct model_size {
  std::uint64_t cutsets = 1000000;
  std::uint64_t ies = 8;
  std::uint64_t bes = 50000;
  std::uint64_t seed = 1;
};

/// The name of BE i as written in the file (escapes included).
std::string be_name(std::uint64_t i) {
  char buf[32];
  if (i % 10 == 3) {
    std::snprintf(buf, sizeof buf, "PMP-%06" PRIu64 "/A", i);
  } else if (i % 1000 == 7) {
    std::snprintf(buf, sizeof buf, "VLV\\u00c4%06" PRIu64, i);  // VLVÄ…
  } else {
    std::snprintf(buf, sizeof buf, "BE%06" PRIu64, i);
  }
  return buf;
}

std::string ie_name(std::uint64_t i) {
  return "IE_" + std::to_string(i);
}

}  // namespace

int main(int argc, char** argv) {
  // An option is never taken for the file to write.
  const bool help = argc >= 2 && argv[1][0] == '-';
  if (argc < 2 || help) {
    std::fprintf(help ? stdout : stderr, "usage: %s OUT [CUTSETS] [IES] [BES] [SEED]\n", argv[0]);
    return help && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) ? 0 : 2;
  }
  model_size size;
  std::uint64_t* fields[] = {&size.cutsets, &size.ies, &size.bes, &size.seed};
  for (int a = 2; a < argc && a < 6; ++a) *fields[a - 2] = std::strtoull(argv[a], nullptr, 10);
  if (size.ies == 0 || size.bes == 0) {
    std::fprintf(stderr, "at least one IE and one BE\n");
    return 2;
  }

  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  random_source rng{size.seed};

  std::fputs("{\n  \"ie_data\": {", out);
  for (std::uint64_t i = 0; i < size.ies; ++i) {
    std::fprintf(out, "%s\n    \"%s\": %.6g", i ? "," : "", ie_name(i).c_str(),
                 1e-4 + rng.uniform() * 1e-1);
  }
  std::fputs("\n  },\n  \"be_data\": {", out);
  for (std::uint64_t i = 0; i < size.bes; ++i) {
    std::fprintf(out, "%s\n    \"%s\": %.6g", i ? "," : "", be_name(i).c_str(),
                 1e-6 + rng.uniform() * rng.uniform() * 0.1);
  }
  std::fputs("\n  },\n  \"cutsets\": [", out);

  std::vector<std::string> bes(size.bes);
  std::vector<std::string> ies(size.ies);
  auto in_quotes = [](std::string& into, const std::string& name) {
    into.push_back('"');
    into.append(name);
    into.push_back('"');
  };
  for (std::uint64_t i = 0; i < size.bes; ++i) in_quotes(bes[i], be_name(i));
  for (std::uint64_t i = 0; i < size.ies; ++i) in_quotes(ies[i], ie_name(i));

  std::string row;
  for (std::uint64_t c = 0; c < size.cutsets; ++c) {
    const std::uint64_t count = 1 + rng.below(6);
    const std::uint64_t ie_at = rng.below(4) == 0 ? rng.below(count + 1) : 0;
    row.assign(c ? ",\n  [" : "\n  [");
    for (std::uint64_t k = 0; k <= count; ++k) {
      if (k) row += ", ";
      if (k == ie_at) {
        row += ies[rng.below(size.ies)];
      } else {
        double u = rng.uniform();
        row += bes[static_cast<std::uint64_t>(u * u * u * static_cast<double>(size.bes))];
      }
    }
    row += ']';
    std::fwrite(row.data(), 1, row.size(), out);
  }
  std::fputs("\n  ]\n}\n", out);
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
