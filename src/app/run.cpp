#include "common/exact_arithmetic.h"

#include <turvek/turvek.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "app/analog_outputs.h"
#include "app/command_line.h"
#include "app/output_paths.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/parallel.h"
#include "common/version.h"
#include "report/report.h"
#include "report/run_summary.h"
#include "report/summary.h"
#include "rundesc/run_description.h"
#include "search/loaded_run.h"
#include "search/search.h"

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

// A run stopped from outside leaves no temporary output behind; the earlier
// outputs stay as they were. Then the signal does what it would have done.
extern "C" void stop_on_signal(int number) {
  remove_temporary_files();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

// A signal ignored when the program started (under nohup, or SIGINT in a
// shell script's background job) stays ignored, as its caller asked.
// Past the file size limit (ulimit -f) a write fails with EFBIG instead of
// killing the run, so that it ends with its error and removes its
// temporaries. SIGQUIT keeps its core dump.
void remove_temporaries_on_signals() {
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    std::signal(number, stop_on_signal);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

// A standard stream the caller closed is opened on /dev/null before
// anything else is opened, or the first file the run opens would take its
// number and get the messages (or the report) meant for it. It is opened
// the wrong way round, input for writing and outputs for reading, so that
// using it fails as on the closed descriptor.
void occupy_closed_standard_streams() {
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    // The lowest free number, so this one: those below it are open.
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      ::close(opened);
    }
  }
}

// While the data are read, each worker fills an allocation arena of its own
// with samples. glibc grows such an arena a page at a time, and each growth
// takes the lock on the address space that the other workers' page faults
// wait for: thousands of waits on a large file. A large top pad makes each
// new arena whole at once (address space, not memory, until it is used);
// afterwards the usual pad returns, so that freed memory is given back as
// before, and what the readers' pieces left free inside the arenas is given
// back at once: no other thread would reuse it.
class reading_allocations {
 public:
  reading_allocations() { top_pad(64 << 20); }
  ~reading_allocations() {
    top_pad(128 << 10);
    give_back_free_memory();
  }
  reading_allocations(const reading_allocations&) = delete;
  reading_allocations& operator=(const reading_allocations&) = delete;

 private:
  static void top_pad([[maybe_unused]] int bytes) {
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, bytes);
#endif
  }
};

// A run that ended well ends the process here, with every output in place.
// Its data bases, packed copies and threads are left for the system to take
// back at once: taking them apart piece by piece costs more than writing
// the report of a pollen set on 8 threads. exit still flushes the streams.
[[noreturn]] void end_successful_run() {
  remove_temporary_files();  // none is left: every output was committed
  flush_output();
  std::exit(0);
}

// end_process: the caller is the process's main, so a complete run may end
// the process itself.
int run(const std::vector<std::string>& arguments, bool end_process) {
  const command_line options = parse_command_line(arguments);
  // What is printed instead of a run is all the run does: when standard
  // output cannot take it (a full disk, say), that is a failure.
  auto printed = [] { return flush_output() ? 0 : 1; };
  if (options.banner) {
    print_banner();
    return printed();
  }
  if (options.help) {
    write_output(usage_text());
    return printed();
  }
  if (options.version) {
    print_formatted("%s\n", version_text);
    return printed();
  }

  warning_record warnings;
  // At a terminal a run that names no file waits for one typed in, which a
  // user who meant to name a file would take for a hang: say so.
  if (!options.path && !options.quiet && isatty(STDIN_FILENO) == 1)
    write_error("Reading the run description from standard input; end it with Ctrl-D.\n");
  const run_settings settings = read_run_description(options.path);
  check_output_paths(options, settings);
  if (settings.verbose) print_summary(settings);
  std::optional<reading_allocations> reading(std::in_place);
  worker_pool pool(worker_count(options.threads));
  note_started_threads(pool);
  const loaded_run run = load_run(settings, {}, &pool);
  reading.reset();
  require_modern_samples(run, options.reconstruct_path || options.evaluate_path || options.plot_path);

  analog_options analysis;
  analysis.reconstruct_path = options.reconstruct_path;
  analysis.evaluate_path = options.evaluate_path;
  analysis.plot_path = options.plot_path;
  analysis.quantile = options.quantile;
  analysis.measure_name = settings.measure_name;
  analysis.cv = options.cv;
  analysis.coordinates = options.coordinates;
  analysis.k = options.k;
  analysis.kmax = options.kmax;
  analysis.bootstrap = {options.bootstrap, options.seed};
  analysis.axis = options.axis;
  analog_outputs outputs(run, analysis);
  outputs.open();
  // The modern data bases are packed once for the modern pairs and the
  // search, where both pair the same variables.
  packed_store packings(run);
  outputs.compare_modern_samples(pool, packings);

  report_writer report(run, settings.output_name);
  search_and_write(run, outputs, report, pool, packings, options.progress && !options.quiet);
  // The warnings on standard output are part of the answer: a run whose
  // messages went nowhere (a full disk) has not told what it found.
  const bool messages_written = flush_output();

  if (!options.quiet) {
    run_outcome outcome;
    outcome.description = options.path ? *options.path : "stdin";
    outcome.threads = pool.size();
    outcome.report_name = settings.output_name;
    outcome.report_written = report.started();
    outcome.report_to_standard_output = report.to_standard_output();
    outcome.earlier_report_left = !report.started() && !settings.output_name.empty() &&
                                  std::filesystem::exists(settings.output_name);
    outcome.analogs = std::min(static_cast<std::size_t>(std::max(settings.closest, 0)), run.modern_count());
    outcome.outputs = outputs.written();
    if (options.reconstruct_path || options.evaluate_path || options.plot_path) {
      outcome.bootstrap_cycles = options.bootstrap;
      outcome.seed = options.seed;
    }
    write_error(run_summary(run, outcome, warnings));
  }
  if (!messages_written) {
    write_error("Error: the run's messages could not be written to standard output; its outputs are written, but "
                "what it said of them is lost\n");
    return 1;
  }
  if (end_process) end_successful_run();
  return 0;
}

int run_command_line(int argc, char** argv, bool end_process) {
  occupy_closed_standard_streams();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  remove_temporaries_on_signals();
  int status;
  try {
    status = run(arguments, end_process);
  } catch (const fatal_exit& error) {
    print_error(error);
    status = 1;
  } catch (const std::bad_alloc&) {
    // Stages that allocate end with their own message; this is the last guard.
    print_message("Error: out of memory");
    status = 1;
  }
  flush_output();
  return status;
}

}  // namespace

int run_program(int argc, char** argv) { return run_command_line(argc, argv, false); }

int program_main(int argc, char** argv) { return run_command_line(argc, argv, true); }

}  // namespace turvek
