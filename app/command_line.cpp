#include "app/command_line.h"

#include <getopt.h>

#include <array>
#include <string_view>

namespace mcsq {

namespace {

// An option with a value sets `field`; a flag (no value) sets `flag`.
struct option_entry {
  const char* name;
  std::optional<std::string> options::*field;
  const char* help;
  bool options::*flag = nullptr;
};

// In this order the options are declared and listed in the help.
const std::array<option_entry, 6> option_table{{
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
}};

std::string placeholder(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return upper;
}

}  // namespace

std::string usage_summary() {
  std::string text = "usage: mcsq [-h]";
  for (const auto& entry : option_table) {
    text += " [--";
    text += entry.name;
    if (entry.flag == nullptr) {
      text += ' ';
      text += placeholder(entry.name);
    }
    text += ']';
  }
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
      text += placeholder(entry.name);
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
    } else if (!error && code == '?' && optopt > 0 &&
               optopt < static_cast<int>(option_table.size())) {
      // getopt puts a flag's own code in optopt when the flag is given a value.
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
  return parsed;
}

}  // namespace mcsq
