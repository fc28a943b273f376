#include "app/run.h"

#include <new>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/output.h"
#include "common/parallel.h"
#include "common/version.h"
#include "load/loader.h"
#include "app/command_line.h"
#include "report/reconstruction.h"
#include "load/report_names.h"
#include "search/search.h"
#include "report/summary.h"
#include "report/report.h"
#include "rundesc/run_description.h"

namespace turvek {

namespace {

void print_banner() {
  print_formatted("%s\n", version_text);
  write_output("\n");
  write_output("A program for estimating paleoclimate parameters\n");
  write_output("using the method of modern analogs\n");
  write_output("\n");
  write_output("Modern analog technique for paleoclimate reconstruction\n");
  write_output("\n");
  write_output("  Usage: name run description file on the command line\n");
}

int run(const std::vector<std::string>& arguments) {
  command_line options = parse_command_line(arguments);
  if (options.banner) {
    print_banner();
    return 0;
  }
  if (options.help) {
    write_output(usage_text());
    return 0;
  }
  if (options.version) {
    print_formatted("%s\n", version_text);
    return 0;
  }
  run_settings settings;
  read_run_description(options.path, settings);
  if (settings.verbose) print_summary(settings);
  const measure_descriptor& measure = select_measure(settings.measure_name);
  settings.similarity = measure.similarity;
  load_all_data_bases(settings);
  settle_report_names(settings);
  worker_pool pool(worker_count(options.threads));
  report_writer report(settings);
  analog_outputs outputs(settings, measure,
                         {options.reconstruct_path, options.evaluate_path, options.plot_path, options.quantile, &pool});
  run_search(settings, measure, report, pool, options.progress, outputs.observer());
  report.finish();
  outputs.finish();
  return 0;
}

}  // namespace

int run_program(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status;
  try {
    status = run(arguments);
  } catch (const fatal_exit&) {
    status = 1;
  } catch (const std::bad_alloc&) {
    // Stages that allocate end with their own message; this is the last guard.
    print_message("Error: out of memory");
    status = 1;
  }
  flush_output();
  return status;
}

}  // namespace turvek
