#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace mcsq::app {

/// The five valued options as typed; none is converted or checked here, so
/// that the set-up block shows them exactly as given. Absent options stay
/// empty. Then the flags, false unless given.
struct options {
  std::optional<std::string> json_file;
  std::optional<std::string> mcs_limit;
  std::optional<std::string> quant_switch;
  std::optional<std::string> p_limit;
  std::optional<std::string> output_filename;
  bool importance = false;
  bool results_table = false;
  std::optional<std::string> cutset_report;
  bool no_progress = false;
  std::optional<std::string> uncertainty;
  std::optional<std::string> samples;
  std::optional<std::string> seed;
  std::optional<std::string> sampling;
  std::optional<std::string> sensitivity;
  std::optional<std::string> groups;

  // The values of the options above that are read as numbers or words,
  // checked by the parser; each means something only with its option.
  std::size_t cutset_report_size = 0;  // 0: no cut-set report
  std::uint64_t sample_count = 10000;
  std::uint64_t seed_value = 20261225;
  enum class sampling_method { monte_carlo, latin_hypercube };
  sampling_method method = sampling_method::monte_carlo;
};

/// What the command line asks for: a run with these options, the help text,
/// the version, or a usage error with its one-line message.
struct help_request {};
struct version_request {};
struct usage_error {
  std::string message;
};
using command = std::variant<options, help_request, version_request, usage_error>;

/// Long options only, each with one value (`--opt value` or `--opt=value`)
/// except the flags, which take none;
/// the values of --cutset-report, --samples, --seed and --sampling are
/// checked here, and --samples, --seed and --sampling need --uncertainty;
/// an unambiguous leading part of a name is accepted; the last of repeated
/// options wins; -h/--help asks for help and --version for the version, help
/// first; anything else is a usage error.
command parse_command_line(int argc, char** argv);

/// "usage: mcsq [-h] [--json_file JSON_FILE] ..." without a line end.
std::string usage_summary();
/// The usage summary followed by one entry per option with its help text.
std::string help_text();

}  // namespace mcsq::app
