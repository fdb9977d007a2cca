#include "app/command_line.h"

#include <getopt.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mcsq::app {

namespace {

// An option with a value sets `field`; a flag (no value) sets `flag`.
struct option_entry {
  const char* name;
  std::optional<std::string> options::*field;
  const char* help;
  bool options::*flag = nullptr;
  const char* value_name = nullptr;  // the name in capitals unless given
};

// In this order the options are declared and listed in the help.
const std::array<option_entry, 15> option_table{{
    {"json_file", &options::json_file, "File name to load."},
    {"mcs_limit", &options::mcs_limit,
     "Maximum number of MCSs to be processed by BDD. Corresponds to /C option of ZEPHOR"},
    {"quant_switch", &options::quant_switch, "Expected values are 'standard' or 'smart'."},
    {"p_limit", &options::p_limit, "Event probability limit for use with 'smart' split."},
    {"output_filename", &options::output_filename,
     "Optional output file name. If not supplied the JSON basename will be used"},
    {"importance", nullptr,
     "Also write the importance measures of the basic events (Birnbaum, Fussell-Vesely, RAW, "
     "RRW) to OUTNAME.importance.csv.",
     &options::importance},
    {"results-table", nullptr,
     "Also write every IE's figures at full precision, as plain CSV, to OUTNAME.results.csv.",
     &options::results_table},
    {"cutset-report", &options::cutset_report,
     "Also write the N most frequent cut sets of every IE, with their shares of its frequency, "
     "to OUTNAME.cutsets.csv.",
     nullptr, "N"},
    {"no-progress", nullptr, "Leave out the progress drawings; every other console line stays.",
     &options::no_progress},
    {"uncertainty", &options::uncertainty,
     "Propagate the uncertainty of the event values that FILE describes through every IE; the "
     "distributions go to OUTNAME.uncertainty.csv and OUTNAME.uncertainty.svg.",
     nullptr, "FILE"},
    {"samples", &options::samples, "Number of samples with --uncertainty (default 10000).", nullptr,
     "N"},
    {"seed", &options::seed,
     "Seed of the samples with --uncertainty (default 20261225): the same seed gives the same "
     "numbers.",
     nullptr, "N"},
    {"sampling", &options::sampling,
     "How --uncertainty samples: monte-carlo (default) or latin-hypercube.", nullptr, "METHOD"},
    {"sensitivity", &options::sensitivity,
     "Quantify every IE again on the diagrams already built for each case of FILE (event "
     "values set or scaled, by name or group); the frequencies go to "
     "OUTNAME.sensitivity.csv.",
     nullptr, "FILE"},
    {"groups", &options::groups,
     "Also write the importance (Fussell-Vesely, RAW, RRW) of every group of basic events of "
     "FILE's member 'groups' to OUTNAME.group-importance.csv.",
     nullptr, "FILE"},
}};

std::string placeholder(const option_entry& entry) {
  if (entry.value_name != nullptr) return entry.value_name;
  std::string upper(entry.name);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return upper;
}

/// A count as typed: decimal digits only, at least `least`, at most `most`.
std::optional<std::uint64_t> read_count(const std::string& text, std::uint64_t least,
                                        std::uint64_t most) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (most - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value < least) return std::nullopt;
  return value;
}

/// Reads the values of the options beyond the five into `parsed`; the first
/// fault found is the usage error.
std::optional<std::string> read_values(options& parsed) {
  if (parsed.cutset_report) {
    auto n = read_count(*parsed.cutset_report, 1, SIZE_MAX);
    if (!n)
      return "argument --cutset-report: expected a positive integer, got '" +
             *parsed.cutset_report + "'";
    parsed.cutset_report_size = static_cast<std::size_t>(*n);
  }
  if (!parsed.uncertainty) {
    for (const char* name : {"samples", "seed", "sampling"}) {
      for (const auto& entry : option_table) {
        if (std::string_view(entry.name) == name && parsed.*(entry.field)) {
          return std::string("argument --") + name + ": only with --uncertainty";
        }
      }
    }
    return std::nullopt;
  }
  if (parsed.samples) {
    auto n = read_count(*parsed.samples, 1, UINT32_MAX);
    if (!n) {
      return "argument --samples: expected a positive integer up to " +
             std::to_string(UINT32_MAX) + ", got '" + *parsed.samples + "'";
    }
    parsed.sample_count = *n;
  }
  if (parsed.seed) {
    auto n = read_count(*parsed.seed, 0, UINT64_MAX);
    if (!n)
      return "argument --seed: expected an integer from 0 to 18446744073709551615, got '" +
             *parsed.seed + "'";
    parsed.seed_value = *n;
  }
  if (parsed.sampling) {
    if (*parsed.sampling == "monte-carlo") {
      parsed.method = options::sampling_method::monte_carlo;
    } else if (*parsed.sampling == "latin-hypercube") {
      parsed.method = options::sampling_method::latin_hypercube;
    } else {
      return "argument --sampling: expected monte-carlo or latin-hypercube, got '" +
             *parsed.sampling + "'";
    }
  }
  return std::nullopt;
}

}  // namespace

std::string usage_summary() {
  std::string text = "usage: mcsq [-h]";
  for (const auto& entry : option_table) {
    text += " [--";
    text += entry.name;
    if (entry.flag == nullptr) {
      text += ' ';
      text += placeholder(entry);
    }
    text += ']';
  }
  text += " [--version]";
  return text;
}

std::string help_text() {
  std::string text = usage_summary();
  text += "\n\nQuantifies the minimal cut sets of a cut-set file per initiating event.\n\n";
  text += "options:\n  -h, --help\n                        show this help message and exit\n";
  text +=
      "  --version\n"
      "                        show the version and the BDD engine in use and exit\n";
  for (const auto& entry : option_table) {
    text += "  --";
    text += entry.name;
    if (entry.flag == nullptr) {
      text += ' ';
      text += placeholder(entry);
    }
    text += "\n                        ";
    text += entry.help;
    text += '\n';
  }
  return text;
}

command parse_command_line(int argc, char** argv) {
  constexpr int version_code = 256;  // beyond every character, so never a short option
  std::array<::option, option_table.size() + 3> long_options{};
  for (std::size_t i = 0; i < option_table.size(); ++i) {
    long_options[i] = {option_table[i].name,
                       option_table[i].flag == nullptr ? required_argument : no_argument, nullptr,
                       static_cast<int>(i)};
  }
  long_options[option_table.size()] = {"help", no_argument, nullptr, 'h'};
  long_options[option_table.size() + 1] = {"version", no_argument, nullptr, version_code};
  long_options[option_table.size() + 2] = {nullptr, 0, nullptr, 0};

  options parsed;
  bool help = false;
  bool version = false;
  std::optional<std::string> error;
  // getopt keeps its position in globals: start afresh. Help, then the
  // version, win over any other fault on the line, so the whole line is read
  // before deciding.
  optind = 0;
  opterr = 0;
  for (;;) {
    int code = getopt_long(argc, argv, ":h", long_options.data(), nullptr);
    if (code == -1) break;
    if (code == 'h') {
      help = true;
    } else if (code == version_code) {
      version = true;
    } else if (code >= 0 && code < static_cast<int>(option_table.size())) {
      const option_entry& entry = option_table[static_cast<std::size_t>(code)];
      if (entry.flag != nullptr) {
        parsed.*(entry.flag) = true;
      } else {
        parsed.*(entry.field) = std::string(optarg);
      }
    } else if (!error && code == '?' && optopt != 0 &&
               std::string_view(argv[optind - 1]).starts_with("--")) {
      // getopt puts a long flag's own code in optopt when the flag is given
      // a value (--help=1 among them); an unknown long option leaves it 0.
      error = "argument " + std::string(argv[optind - 1]) + ": expected no argument";
    } else if (!error) {
      // A bad short option is named by its letter; a long one given a value
      // it does not take comes with its code, which is no letter, in optopt.
      bool short_option = code == '?' && optopt > ' ' && optopt < 127;
      std::string offending = short_option ? std::string("-") + static_cast<char>(optopt)
                                           : std::string(argv[optind - 1]);
      error = code == ':' ? "argument " + offending + ": expected one argument"
                          : "unrecognized or ambiguous argument: " + offending;
    }
  }
  if (help) return help_request{};
  if (version) return version_request{};
  if (error) return usage_error{*error};
  if (optind < argc) return usage_error{"unrecognized arguments: " + std::string(argv[optind])};
  if (auto fault = read_values(parsed)) return usage_error{*fault};
  return parsed;
}

}  // namespace mcsq::app
