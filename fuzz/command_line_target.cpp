// The command line: the bytes, split at NUL bytes, are the arguments after
// the program name. Whatever they are, the parser returns a run, the help or
// a usage error with a message, and it parses the same arguments the same
// way a second time (getopt_long keeps state between calls).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "app/command_line.h"

namespace {

mcsq::app::command parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  static char program[] = "mcsq";
  argv.push_back(program);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return mcsq::app::parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
}

bool same(const mcsq::app::command& a, const mcsq::app::command& b) {
  if (a.index() != b.index()) return false;
  if (const auto* o = std::get_if<mcsq::app::options>(&a)) {
    const auto& p = std::get<mcsq::app::options>(b);
    return o->json_file == p.json_file && o->mcs_limit == p.mcs_limit &&
           o->quant_switch == p.quant_switch && o->p_limit == p.p_limit &&
           o->output_filename == p.output_filename;
  }
  if (const auto* e = std::get_if<mcsq::app::usage_error>(&a)) {
    return e->message == std::get<mcsq::app::usage_error>(b).message;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  if (size == 0) words.clear();

  mcsq::app::command first = parse(words);
  if (const auto* e = std::get_if<mcsq::app::usage_error>(&first)) {
    if (e->message.empty()) std::abort();
  }
  if (!same(first, parse(words))) std::abort();
  return 0;
}
