#include "app/startup.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

#include "analysis/common/current_task.h"
#include "analysis/common/event_value.h"
#include "analysis/common/run_error.h"
#include "analysis/quantify/memory_budget.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/engine_selection.h"
#include "app/input_protection.h"
#include "app/outname.h"
#include "app/setup_block.h"

namespace mcsq {

namespace {

double convert(const std::optional<std::string>& text, const char* option) {
  if (!text) throw run_error(std::string("the option --") + option + " is required");
  if (auto value = parse_decimal(*text)) return *value;
  throw run_error(std::string("the value '") + *text + "' of --" + option +
                  " is not a decimal number");
}

int run(int argc, char** argv) {
  engine_choice choice = select_engine();
  std::cout << engine_notice(choice) << '\n';

  command cmd = parse_command_line(argc, argv);
  if (std::holds_alternative<help_request>(cmd)) {
    std::cout << help_text() << std::flush;
    return 0;
  }
  if (auto* error = std::get_if<usage_error>(&cmd)) {
    std::cout << std::flush;
    std::cerr << usage_summary() << "\nmcsq: error: " << error->message << '\n';
    return 2;
  }
  const options& args = std::get<options>(cmd);

  std::optional<std::string> derived = derive_outname(args.json_file, args.output_filename);
  if (!derived) {
    throw run_error("no results file name: give --output_filename or --json_file");
  }
  const std::string& outname = *derived;

  std::string lines = setup_lines(args, outname);
  std::cout << "Run setup:\n" << lines;
  ensure_not_input(args.json_file, outname);
  ensure_not_input(args.json_file, outname + ".csv");
  create_results_file(outname, lines);

  double cut_off = convert(args.mcs_limit, "mcs_limit");
  double h_prob = args.p_limit ? convert(args.p_limit, "p_limit") : 0.0;

  app::main(args.json_file, cut_off, outname, args.quant_switch, h_prob);
  return 0;
}

void report(const char* message) {
  std::cout << std::flush;
  std::cerr << "mcsq: error: " << message << std::endl;
}

}  // namespace

int start(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const run_error& e) {
    report(e.what());
  } catch (const std::bad_alloc&) {
    // Reading the limit allocates little; the failed request is gone.
    std::string message = "out of memory";
    std::string_view task = task_scope::failed();
    if (!task.empty()) message += " while " + std::string(task);
    message += " (" + quantify::current_memory_limit().source + ")";
    report(message.c_str());
  } catch (const std::exception& e) {
    report(e.what());
  }
  return 1;
}

}  // namespace mcsq
