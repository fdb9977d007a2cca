// Writes a cut-set file shaped like a plant's PRA (see plant_model.h), the
// same bytes for the same arguments.
//
//   generate_plant_model OUT [CUTSETS=10000] [SYSTEMS=16] [IES=4] [SEED=1] [shuffled]
//
// "shuffled" writes the BE table in a random order.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/plant_model.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT [CUTSETS] [SYSTEMS] [IES] [SEED] [shuffled]\n", argv[0]);
    return 2;
  }
  auto number = [&](int a, unsigned long long fallback) {
    return argc > a ? std::strtoull(argv[a], nullptr, 10) : fallback;
  };
  plant::shape s;
  const std::size_t wanted = number(2, 10000);
  s.systems = static_cast<int>(number(3, 16));
  s.ies = static_cast<int>(number(4, 4));
  s.seed = number(5, 1);
  const bool shuffled = argc > 6 && std::string(argv[6]) == "shuffled";
  if (s.systems < 2 || s.ies < 1) {
    std::fprintf(stderr, "at least two systems and one IE\n");
    return 2;
  }
  const plant::model m = plant::make_model(s, wanted);
  const std::string text = plant::to_json(m, shuffled, s.seed);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(stderr, "%zu cut sets over %zu BEs, %zu IEs\n", m.cutsets.size(), m.be_names.size(),
               m.ie_names.size());
  return 0;
}
