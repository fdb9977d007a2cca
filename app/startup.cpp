#include "app/startup.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <vector>

#include "analysis/common/console.h"
#include "analysis/common/current_task.h"
#include "analysis/common/event_value.h"
#include "analysis/common/progress.h"
#include "analysis/common/run_error.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/sensitivity/case_file.h"
#include "analysis/uncertainty/sampling_threads.h"
#include "app/allocator_arenas.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/engine_selection.h"
#include "app/input_protection.h"
#include "app/interruption.h"
#include "app/large_stack.h"
#include "app/outname.h"
#include "app/output/run_files.h"
#include "app/output/temporary_file.h"
#include "app/setup_block.h"
#include "app/standard_descriptors.h"
#include "app/version.h"

namespace mcsq::app {

namespace {

double convert(const std::optional<std::string>& text, const char* option) {
  if (!text) throw run_error(std::string("the option --") + option + " is required");
  if (auto value = parse_decimal(*text)) return *value;
  throw run_error(std::string("the value '") + *text + "' of --" + option +
                  " is not a decimal number");
}

int run(int argc, char** argv) {
  engine_choice choice = select_engine();
  command cmd = parse_command_line(argc, argv);
  // The version line comes first, as every command-line tool gives it; the
  // engine notice that begins every other run names the engine after it.
  if (std::holds_alternative<version_request>(cmd)) {
    std::cout << "mcsq " << program_version << '\n' << engine_notice(choice) << '\n';
    flush_console();
    return 0;
  }
  std::cout << engine_notice(choice) << '\n';

  if (std::holds_alternative<help_request>(cmd)) {
    std::cout << help_text();
    flush_console();
    return 0;
  }
  if (auto* error = std::get_if<usage_error>(&cmd)) {
    std::cout << std::flush;
    std::cerr << usage_summary() << "\nmcsq: error: " << escape_controls(error->message) << '\n';
    return 2;
  }
  const options& args = std::get<options>(cmd);
  show_progress(!args.no_progress);

  std::optional<std::string> derived = derive_outname(args.json_file, args.output_filename);
  if (!derived) {
    throw run_error("no results file name: give --output_filename or --json_file");
  }
  const std::string& outname = *derived;

  std::string lines = setup_lines(args, outname);
  std::cout << "Run setup:\n" << console_text(lines);
  flush_console();
  const std::vector<run_file> replaced = run_files(args, outname);
  ensure_inputs_kept(run_inputs(args), run_outputs_written(args, outname));
  // A bad uncertainty file stops the run before any file is created.
  app::run_start start;
  std::optional<uncertainty::uncertainty_description> described;
  // The sampling and the what-if cases spread their work over the same
  // threads; a bad setting of their number stops the run before any file.
  if (args.uncertainty || args.sensitivity || args.groups) {
    uncertainty::check_sampling_threads_setting();
  }
  if (args.uncertainty) {
    described = uncertainty::read_uncertainty_file(*args.uncertainty);
    start.uncertainty = &*described;
  }
  // So are the sensitivity and groups files, read with the same discipline.
  std::optional<sensitivity::case_file> cases, groups;
  if (args.sensitivity) {
    cases = sensitivity::read_case_file(*args.sensitivity);
    if (cases->cases.empty()) {
      throw run_error("the sensitivity file '" + *args.sensitivity +
                      "' has no case: give the member 'cases' at least one");
    }
    start.sensitivity = &*cases;
  }
  if (args.groups) {
    groups = sensitivity::read_case_file(*args.groups, "the groups file");
    if (groups->groups.empty()) {
      throw run_error("the groups file '" + *args.groups +
                      "' has no group: give the member 'groups' at least one");
    }
    start.groups = &*groups;
  }
  // The results file is the run's first file. Where an analysis has read a
  // file of its own, whose names need the model, the results file waits until
  // the model is loaded and those names are found in it, so that a run
  // refused for them leaves no file at all.
  auto create = [&] { create_results_file(outname, lines, replaced); };
  if (start.uncertainty != nullptr || cases || groups) {
    start.model_accepted = create;
  } else {
    create();
  }

  double cut_off = convert(args.mcs_limit, "mcs_limit");
  // The smart split is not done in this version, but its limit must be a
  // number all the same.
  if (args.p_limit) convert(args.p_limit, "p_limit");
  // A name the folder cannot hold must fail now, not after every IE is done.
  for (const run_file& f : replaced) check_can_replace(f.name, f.what);

  app::main(args, outname, cut_off, start);
  flush_console();
  return 0;
}

void report(const char* message) {
  std::cout << std::flush;
  // Names from the input or the command line reach the terminal here:
  // their control characters are shown, never acted on.
  std::cerr << "mcsq: error: " << escape_controls(message) << std::endl;
}

int run_guarded(int argc, char** argv) {
  // Set aside for the out-of-memory diagnostic: when the heap is exhausted,
  // giving this back lets the message name the task and the limit.
  void* reserve = std::malloc(std::size_t{1} << 16);
  try {
    int status = run(argc, argv);
    std::free(reserve);
    return status;
  } catch (const run_error& e) {
    report(e.what());
  } catch (const std::bad_alloc&) {
    std::free(reserve);
    reserve = nullptr;
    // Naming the task and the limit allocates a little; where even that
    // fails, the plain words must still reach the user.
    try {
      std::string message = "out of memory";
      std::string_view task = task_scope::failed();
      if (!task.empty()) message += " while " + std::string(task);
      message += " (" + engine::current_memory_limit().source + ")";
      report(message.c_str());
    } catch (const std::bad_alloc&) {
      // Not even that: the address-space limit, read into a buffer of our own.
      char message[160] = "out of memory";
      rlimit as{};
      if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        std::snprintf(message, sizeof message,
                      "out of memory (the address-space limit RLIMIT_AS of %.1f MiB)",
                      static_cast<double>(as.rlim_cur) / (1024.0 * 1024.0));
      }
      report(message);
    }
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("the run failed with an error of unknown kind");
  }
  std::free(reserve);
  return 1;
}

}  // namespace

int start(int argc, char** argv) {
  share_one_arena_under_address_limit();
  if (!occupy_standard_descriptors()) return 1;
  // A console that goes away (a pipe whose reader quit) is a write error of
  // the run, reported and cleaned up like any other, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  stop_cleanly_on_signals();
  return run_on_large_stack([=] { return run_guarded(argc, argv); });
}

}  // namespace mcsq::app
