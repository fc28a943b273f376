// Benchmark of the analog search on synthetic training sets and cores.
//
// For each case and measure: the fast search on one thread and on every
// thread, and the reference search (one measure call per pair) on the
// first fossil samples, all in the same run; then a whole run of the built
// program on case (a), files loaded and report written, and the speed of the
// tab reader; last, the errors of case (b): the leave-one-out evaluation
// alone, with 1,000 bootstrap cycles and under h-block, on one thread and
// on all.
//
//   turvek_bench [--case a|am|b|many|modern|errors|s1|l1|all] [--measure NAME] [--threads N] [--no-run]
//                [--pollen DIR] [--program PATH]
//
// Cases: (a) 5,000 modern samples x 100 taxa against 1,000 fossil samples;
// (am) the same with 5 % missing values; (b) 20,000 x 200 against 5,000;
// closest 10 throughout. (many): 1,000 small modern data bases against
// 1,000 small fossil ones, on one thread and on all, on an idle machine and
// with every core kept busy by other processes. (modern): the modern
// samples compared with each other for the threshold and the evaluation,
// on case (b) in this process; then, unless --no-run, whole runs with
// --evaluate and --reconstruct on case (b) written as tab files, on one
// thread and on --threads (default 8 here), their peak memory as a
// multiple of the working values, and the growth of --evaluate as the
// modern set doubles from 5,000 to 40,000 samples. (s1): the tab reader on
// case (b)'s modern file on one thread and on all, and whole runs of case (b)
// as tab files on 1 and 8 threads; (l1): whole runs of the North American
// pollen set (--pollen: its folder, raw.tsv and meta.tsv) against its first
// 2,000 samples. Whole runs on 8 threads are pinned to the first 8 CPUs
// (all of them on a smaller machine). Each case runs in its own process, so
// its peak resident memory is its own. --program times another build of
// turvek in the whole runs (the one built with this benchmark by default),
// so that two builds can be compared in turn on the same machine.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <turvek/turvek.h>

#include "common/messages.h"
#include "common/output.h"
#include "common/parallel.h"
#include "common/text_input.h"
#include "database/formats.h"
#include "search/search.h"
#include "measures/measures.h"
#include "measures/packed_measures.h"
#include "report/report.h"
#include "rundesc/run_description.h"
#include "turvek/turvek.h"

namespace {

using namespace turvek;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// splitmix64: the same numbers on every machine and standard library.
class generator {
 public:
  explicit generator(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  double normal() {
    double u = uniform();
    double v = uniform();
    return std::sqrt(-2.0 * std::log(1.0 - u)) * std::cos(6.283185307179586 * v);
  }

  int poisson(double mean) {
    if (mean <= 0.0) return 0;
    if (mean > 30.0) return std::max(0, static_cast<int>(std::lround(mean + std::sqrt(mean) * normal())));
    const double limit = std::exp(-mean);
    int k = 0;
    double p = uniform();
    while (p > limit) {
      ++k;
      p *= uniform();
    }
    return k;
  }

 private:
  std::uint64_t state_;
};

// A taxon's unimodal response along the environmental gradient (think of
// a temperature): a Gaussian curve with its optimum, tolerance and height.
struct taxon {
  double optimum;
  double tolerance;
  double height;
};

std::vector<taxon> make_taxa(generator& random, int count) {
  std::vector<taxon> taxa;
  for (int t = 0; t < count; ++t) {
    taxa.push_back({-5.0 + 40.0 * random.uniform(), 1.5 + 4.5 * random.uniform(), std::exp(random.normal())});
  }
  return taxa;
}

// The percentages of one sample at gradient value g: 400 grains counted
// from the taxa's expected shares, rounded to one decimal as published
// data are; rare taxa give many zeros. A value becomes missing with the
// given probability.
void sample_percentages(const std::vector<taxon>& taxa, double g, generator& random, double missing,
                        std::vector<double>& values) {
  std::vector<double> weight(taxa.size());
  double total_weight = 0.0;
  for (std::size_t t = 0; t < taxa.size(); ++t) {
    double z = (g - taxa[t].optimum) / taxa[t].tolerance;
    weight[t] = taxa[t].height * std::exp(-0.5 * z * z);
    total_weight += weight[t];
  }
  std::vector<int> counts(taxa.size());
  int grains = 0;
  for (std::size_t t = 0; t < taxa.size(); ++t) {
    counts[t] = random.poisson(400.0 * weight[t] / total_weight);
    grains += counts[t];
  }
  if (grains == 0) {
    counts[static_cast<std::size_t>(std::max_element(weight.begin(), weight.end()) - weight.begin())] = 1;
    grains = 1;
  }
  values.resize(taxa.size());
  for (std::size_t t = 0; t < taxa.size(); ++t) {
    values[t] = std::round(1000.0 * counts[t] / grains) / 10.0;
    if (missing > 0.0 && random.uniform() < missing) values[t] = missing_value;
  }
}

struct case_shape {
  const char* name;
  int modern;
  int fossil;
  int taxa;
  double missing;
  int repeats;  // timings taken, the best one kept
};

const case_shape cases[] = {
    {"a", 5000, 1000, 100, 0.0, 5},
    {"am", 5000, 1000, 100, 0.05, 5},
    {"b", 20000, 5000, 200, 0.0, 2},
};

std::string taxon_name(int t) {
  char name[32];
  std::snprintf(name, sizeof name, "taxon %03d", t);
  return name;
}

// A data base as loading leaves it: sorted working names, working values,
// meta values Site, Temperature, Latitude, Longitude and Lake. Modern
// samples spread evenly over the gradient, placed north as it is cold,
// four to a lake; a core's samples follow slow swings of it.
std::unique_ptr<data_base> make_data_base(const case_shape& shape, bool modern, std::uint64_t seed) {
  generator random(seed);
  generator taxa_random(shape.taxa * 7919ULL);  // the same taxa on both sides
  generator place_random(seed * 104729ULL + 1);  // positions apart: the samples stay as they were
  const std::vector<taxon> taxa = make_taxa(taxa_random, shape.taxa);
  auto base = std::make_unique<data_base>();
  base->data_path = modern ? "modern.txt" : "core.txt";
  for (int t = 0; t < shape.taxa; ++t) base->variable_names.push_back(taxon_name(t + 1));
  base->meta_variable_names = {"Site", "Temperature", "Latitude", "Longitude", "Lake"};
  const int count = modern ? shape.modern : shape.fossil;
  base->samples.resize(static_cast<std::size_t>(count));
  for (int s = 0; s < count; ++s) {
    sample& sample = base->samples[static_cast<std::size_t>(s)];
    double g = modern ? 30.0 * random.uniform()
                      : 15.0 + 8.0 * std::sin(6.283185307179586 * s / 300.0) + 1.5 * random.normal();
    char name[32];
    std::snprintf(name, sizeof name, "%c%05d", modern ? 'M' : 'C', s + 1);
    sample.name = name;
    sample_percentages(taxa, g, random, shape.missing, sample.values);
    char temperature[32], latitude[32], longitude[32], lake[32];
    std::snprintf(temperature, sizeof temperature, "%.2f", g);
    std::snprintf(latitude, sizeof latitude, "%.3f", 70.0 - 1.2 * g + 2.0 * place_random.normal());
    std::snprintf(longitude, sizeof longitude, "%.3f", -140.0 + 80.0 * place_random.uniform());
    std::snprintf(lake, sizeof lake, "L%05d", s / 4);
    sample.meta_values = std::vector<meta_value>{sample.name, std::string(temperature), std::string(latitude),
                                                 std::string(longitude), std::string(lake)};
    sample.owner = base.get();
  }
  return base;
}

std::unique_ptr<data_base> first_samples(const data_base& base, int count) {
  auto part = std::make_unique<data_base>(base);
  part->samples.resize(static_cast<std::size_t>(std::min(count, base.sample_count())));
  for (sample& s : part->samples) s.owner = part.get();
  return part;
}


double peak_resident_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One search of the settings' fossil samples, the report written to
// output; threads 0 runs the reference search.
double timed_search(const loaded_run& run, int threads, const std::string& output) {
  output_capture quiet;  // match-table warnings, if any
  std::optional<worker_pool> pool;
  if (threads > 0) pool.emplace(threads);
  clock_type::time_point start = clock_type::now();
  report_writer report(run, output);
  search_options options;
  options.reference = threads == 0;
  options.pool = pool ? &*pool : nullptr;
  run_search(run, options, {&report});
  report.finish();
  return seconds_since(start);
}

struct options {
  std::string case_name = "all";
  std::string measure_name;
  int threads = 0;
  bool whole_run = true;
  std::string program = TURVEK_PROGRAM;
  std::string pollen;  // the North American pollen set's folder, for (l1)
};

void run_case(const case_shape& shape, const options& opts, const std::string& folder) {
  const int threads = opts.threads > 0 ? opts.threads : hardware_threads();
  const std::vector<std::string> report_names = {"Site", "Temperature"};
  loaded_bases full;
  full.modern.push_back(make_data_base(shape, true, 1));
  full.fossil.push_back(make_data_base(shape, false, 2));
  const double terms = static_cast<double>(shape.fossil) * shape.modern * shape.taxa;

  // The reference on the first fossil samples: about 2e8 pair-terms. It
  // searches the same modern data base, taken in turn, so that the peak
  // memory is the search's and not a second copy of the modern data.
  const int reference_samples =
      std::clamp(static_cast<int>(2e8 / (static_cast<double>(shape.modern) * shape.taxa)), 10, shape.fossil);
  data_base_list reference_fossil;
  reference_fossil.push_back(first_samples(*full.fossil[0], reference_samples));
  const double reference_terms = static_cast<double>(reference_samples) * shape.modern * shape.taxa;

  std::printf("\ncase (%s): %d modern x %d taxa against %d fossil samples, %.0f %% missing, closest 10\n", shape.name,
              shape.modern, shape.taxa, shape.fossil, 100.0 * shape.missing);
  std::printf("reference on the first %d fossil samples; %d threads for \"all\"; best of %d runs\n",
              reference_samples, threads, shape.repeats);
  std::printf("%-19s %12s %9s %12s %9s %9s %8s %8s %6s\n", "measure", "terms/s/thr", "1 thr s", "terms/s/thr",
              "all s", "speed-up", "vs ref", "ref s", "same");
  std::printf("%-19s %12s %9s %12s %9s %9s %8s %8s %6s\n", "", "(1 thread)", "", "(all)", "", "", "(1 thr)", "", "");
  std::fflush(stdout);
  for (const measure_descriptor& entry : measure_catalogue()) {
    if (!opts.measure_name.empty() && opts.measure_name != entry.name) continue;
    // The best of a few runs: the machine may be shared.
    double one = 1e30;
    double all = 1e30;
    double ref = 1e30;
    for (int repeat = 0; repeat < shape.repeats; ++repeat) {
      loaded_run run(std::move(full.modern), std::move(full.fossil), entry, report_names, 10);
      one = std::min(one, timed_search(run, 1, "/dev/null"));
      all = std::min(all, timed_search(run, threads, "/dev/null"));
      full = std::move(run).release();
      loaded_run reference_run(std::move(full.modern), std::move(reference_fossil), entry, report_names, 10);
      ref = std::min(ref, timed_search(reference_run, 0, folder + "/reference.txt"));
      if (repeat + 1 == shape.repeats) timed_search(reference_run, threads, folder + "/fast.txt");
      loaded_bases back = std::move(reference_run).release();
      full.modern = std::move(back.modern);
      reference_fossil = std::move(back.fossil);
    }
    const bool same = read_whole(folder + "/reference.txt") == read_whole(folder + "/fast.txt");
    const double one_rate = terms / one;
    const double reference_rate = reference_terms / ref;
    std::printf("%-19s %12.3g %9.3f %12.3g %9.3f %9.2f %8.1f %8.3f %6s\n", entry.name, one_rate, one,
                terms / (all * threads), all, one / all, one_rate / reference_rate, ref, same ? "yes" : "NO");
    std::fflush(stdout);
  }
  // The budget: 1.5 times the working values, plus the packed modern
  // values, plus 64 MB.
  const double working_mb = (static_cast<double>(shape.modern) + shape.fossil) * shape.taxa * 8.0 / (1 << 20);
  const double groups = std::ceil(shape.modern / static_cast<double>(group_lanes));
  const double packed_mb =
      groups * group_lanes * shape.taxa * (8.0 + (shape.missing > 0.0 ? 1.0 : 0.0)) / (1 << 20);
  std::printf("peak resident memory %.1f MB; budget 1.5 x %.1f MB working values + %.1f MB packed + 64 MB = %.1f MB\n",
              peak_resident_mb(), working_mb, packed_mb, 1.5 * working_mb + packed_mb + 64.0);
}

// Writes a data base as the tab reader reads it: a header of names, one
// row per sample; and its meta data file.
void write_tab_files(const data_base& base, const std::string& data_path, const std::string& meta_path) {
  std::string text = "Site";
  for (const std::string& name : base.variable_names) {
    text += '\t';
    for (char c : name) text += c == ' ' ? '_' : c;
  }
  text += '\n';
  std::string meta = "Site\tTemperature\n";
  char number[32];
  for (const sample& s : base.samples) {
    text += s.name;
    for (double v : s.values) {
      std::snprintf(number, sizeof number, v == missing_value ? "\t%.0f" : "\t%.1f", v);
      text += number;
    }
    text += '\n';
    meta += s.name + '\t' + *(*s.meta_values)[1] + '\n';
  }
  std::ofstream(data_path, std::ios::binary) << text;
  std::ofstream(meta_path, std::ios::binary) << meta;
}

struct child_result {
  double seconds;
  double peak_mb;
  int status;
};

// Runs the program in folder and waits for it; with pinned_cpus, on the
// first that many CPUs this process may use (as taskset would).
child_result run_program(const std::string& program, const std::string& folder,
                         const std::vector<std::string>& arguments, int pinned_cpus = 0) {
  clock_type::time_point start = clock_type::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    if (pinned_cpus > 0) {
      cpu_set_t allowed;
      cpu_set_t pinned;
      CPU_ZERO(&pinned);
      if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < pinned_cpus; ++cpu) {
          if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &pinned);
            ++taken;
          }
        }
        sched_setaffinity(0, sizeof pinned, &pinned);
      }
    }
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);  // the summary of the run
    }
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {seconds_since(start), static_cast<double>(usage.ru_maxrss) / 1024.0,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Processes that keep every core busy until stopped, as other users' jobs
// would.
class busy_machine {
 public:
  explicit busy_machine(int cores) {
    for (int c = 0; c < cores; ++c) {
      pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      children_.push_back(pid);
    }
  }
  ~busy_machine() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
  }
  busy_machine(const busy_machine&) = delete;
  busy_machine& operator=(const busy_machine&) = delete;

 private:
  std::vector<pid_t> children_;
};

// Many pairs of small data bases: the work of each pair is too small to
// share, so more threads must not make the run slower.
void many_small_bases(const options& opts) {
  const int bases = 1000;
  case_shape shape{"many", 6, 4, 20, 0.0, 1};
  loaded_bases made;
  for (int b = 0; b < bases; ++b) {
    made.modern.push_back(make_data_base(shape, true, 100 + static_cast<std::uint64_t>(b)));
    made.fossil.push_back(make_data_base(shape, false, 5000 + static_cast<std::uint64_t>(b)));
  }
  const loaded_run run(std::move(made.modern), std::move(made.fossil), *find_measure("squared_chord"),
                       {"Temperature"}, 10);
  const int all = opts.threads > 0 ? opts.threads : hardware_threads();
  std::printf("\ncase (many): %d modern and %d fossil data bases of %d and %d samples x %d taxa, squared_chord\n", bases,
              bases, shape.modern, shape.fossil, shape.taxa);
  for (bool busy : {false, true}) {
    std::optional<busy_machine> others;
    if (busy) others.emplace(hardware_threads());
    const double one = timed_search(run, 1, "/dev/null");
    const double every = timed_search(run, all, "/dev/null");
    std::printf("%s: 1 thread %.3f s, %d threads %.3f s (%.2f times the one-thread time)\n",
                busy ? "every core busy with other processes" : "idle machine", one, all, every, every / one);
    std::fflush(stdout);
  }
}

// A case as tab files in folder, with the run description run.txt that
// reads them: squared_chord, closest 10.
void write_case_files(const case_shape& shape, const std::string& folder) {
  auto modern = make_data_base(shape, true, 1);
  auto fossil = make_data_base(shape, false, 2);
  write_tab_files(*modern, folder + "/modern.txt", folder + "/modern_meta.txt");
  write_tab_files(*fossil, folder + "/core.txt", folder + "/core_meta.txt");
  std::ofstream(folder + "/run.txt") << "basis { data modern.txt : tab meta modern_meta.txt : tab }\n"
                                        "sample { data core.txt : tab meta core_meta.txt : tab }\n"
                                        "distance squared_chord\n"
                                        "report { name report.txt closest 10 meta Temperature }\n";
}

void whole_run(const options& opts, const std::string& folder) {
  write_case_files(cases[0], folder);
  std::printf("\nwhole run of case (a), squared_chord, loading and report included (%s)\n", opts.program.c_str());

  // The tab reader alone, on the modern data file.
  const std::string text = read_whole(folder + "/modern.txt");
  double best = 1e30;
  bool available = true;
  for (int repeat = 0; repeat < 5 && available; ++repeat) {
    data_base base;
    base.data_path = "modern.txt";
    output_capture quiet;
    clock_type::time_point start = clock_type::now();
    try {
      read_tab_data(base, text, false);
    } catch (const fatal_exit&) {
      available = false;
    }
    best = std::min(best, seconds_since(start));
  }
  if (!available) {
    std::printf("the tab reader is not available in this build; no whole run\n");
    return;
  }
  const double megabytes = static_cast<double>(text.size()) / 1048576.0;
  std::printf("tab reader: %.1f MB in %.4f s: %.0f MB/s (one thread)\n", megabytes, best, megabytes / best);

  const int all = opts.threads > 0 ? opts.threads : hardware_threads();
  for (int threads : {1, 2, all}) {
    std::vector<double> times;
    child_result last{};
    for (int repeat = 0; repeat < 7; ++repeat) {
      last = run_program(opts.program, folder, {"--threads", std::to_string(threads), "run.txt"});
      times.push_back(last.seconds);
    }
    std::sort(times.begin(), times.end());
    std::printf("--threads %-3d best %.3f s, median %.3f s, peak resident memory %.1f MB, status %d\n", threads,
                times.front(), times[times.size() / 2], last.peak_mb, last.status);
  }
}

// The best and the median of repeated whole runs of the program in folder
// on the given threads, pinned to pinned_cpus CPUs, with the options given
// before the run description.
struct timed_runs {
  double best;
  double median;
  double peak_mb;
  int status;
};

timed_runs time_whole_runs(const std::string& program, const std::string& folder, int threads, int pinned_cpus,
                           int repeats, const std::vector<std::string>& options = {}) {
  std::vector<std::string> arguments = options;
  arguments.insert(arguments.end(), {"--threads", std::to_string(threads), "run.txt"});
  std::vector<double> times;
  child_result last{};
  for (int repeat = 0; repeat < repeats; ++repeat) {
    last = run_program(program, folder, arguments, pinned_cpus);
    times.push_back(last.seconds);
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2], last.peak_mb, last.status};
}

// Whole runs on 1 and on 8 threads (both pinned to the same 8 CPUs), and
// the speed-up of the best times.
void whole_run_speed_up(const std::string& program, const std::string& folder, const char* label, int repeats) {
  const int eight = std::min(8, hardware_threads());
  const timed_runs one = time_whole_runs(program, folder, 1, eight, repeats);
  const timed_runs many = time_whole_runs(program, folder, eight, eight, repeats);
  std::printf("whole run %s: 1 thread best %.3f s (median %.3f), %d threads best %.3f s (median %.3f), speed-up %.2f; "
              "peak resident memory %.1f MB, status %d %d\n",
              label, one.best, one.median, eight, many.best, many.median, one.best / many.best, many.peak_mb,
              one.status, many.status);
  std::fflush(stdout);
}

// The tab reader on text, the best of repeats, with a pool of threads
// workers; MB/s.
double tab_reader_rate(const std::string& text, int threads, int repeats) {
  worker_pool pool(threads);
  double best = 1e30;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    data_base base;
    base.data_path = "modern.txt";
    output_capture quiet;
    clock_type::time_point start = clock_type::now();
    read_tab_data(base, text, false, {&pool});
    best = std::min(best, seconds_since(start));
  }
  return static_cast<double>(text.size()) / 1048576.0 / best;
}

// Case (b) as tab files: the tab reader's rate on its modern file, then
// whole runs.
void whole_run_s1(const options& opts, const std::string& folder) {
  const std::string run_folder = folder + "/s1";
  std::filesystem::create_directories(run_folder);
  write_case_files(cases[2], run_folder);
  const std::string text = read_whole(run_folder + "/modern.txt");
  const int all = opts.threads > 0 ? opts.threads : hardware_threads();
  std::printf("\ncase (s1): case (b) as tab files, squared_chord, closest 10, loading and report included\n");
  const double one = tab_reader_rate(text, 1, 7);
  const double every = tab_reader_rate(text, all, 7);
  std::printf("tab reader on %.1f MB: %.0f MB/s on 1 thread, %.0f MB/s on %d threads (%.0f MB/s per thread)\n",
              static_cast<double>(text.size()) / 1048576.0, one, every, all, every / all);
  std::fflush(stdout);
  whole_run_speed_up(opts.program, run_folder, "S1", 5);
}

// Copies the header and the first samples lines after it of a tab file.
void copy_first_lines(const std::string& from, const std::string& to, int samples) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  std::string line;
  for (int n = 0; n <= samples && std::getline(in, line); ++n) out << line << '\n';
}

// The North American pollen set against its own first 2,000 samples.
void whole_run_l1(const options& opts, const std::string& folder) {
  if (opts.pollen.empty()) {
    std::printf("\ncase (l1): needs --pollen DIR, the folder of the North American pollen set\n");
    return;
  }
  const std::string run_folder = folder + "/l1";
  std::filesystem::create_directories(run_folder);
  const std::string raw = std::filesystem::absolute(opts.pollen + "/raw.tsv").string();
  const std::string meta = std::filesystem::absolute(opts.pollen + "/meta.tsv").string();
  if (!std::filesystem::exists(raw) || !std::filesystem::exists(meta)) {
    std::printf("\ncase (l1): no raw.tsv and meta.tsv in %s\n", opts.pollen.c_str());
    return;
  }
  copy_first_lines(raw, run_folder + "/core.txt", 2000);
  copy_first_lines(meta, run_folder + "/core_meta.txt", 2000);
  std::ofstream(run_folder + "/run.txt") << "basis { data " << raw << " : tab meta " << meta << " : tab }\n"
                                         << "sample { data core.txt : tab meta core_meta.txt : tab }\n"
                                            "distance squared_chord\n"
                                            "report { name report.txt closest 10 meta Latitude meta Longitude "
                                            "meta tave meta annp }\n";
  std::printf("\ncase (l1): %s against its first 2,000 samples, squared_chord, closest 10, loading and report "
              "included\n",
              opts.pollen.c_str());
  whole_run_speed_up(opts.program, run_folder, "L1", 9);
}

// Runs part in a child process and waits for it: its peak memory is then
// its own, and this process never starts a thread. With TURVEK_BENCH_INLINE
// set, part runs in this process instead, for profilers that do not follow
// a fork (the peak memory figures are then this process's).
template <typename Part>
void in_child(Part part) {
  std::fflush(stdout);
  if (std::getenv("TURVEK_BENCH_INLINE") != nullptr) {
    part();
    std::fflush(stdout);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    part();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

// The number part returns, computed in a child process: this process keeps
// none of the memory the part takes.
template <typename Part>
double value_in_child(Part part) {
  int ends[2];
  if (pipe(ends) != 0) return std::nan("");
  in_child([&] {
    const double value = part();
    if (write(ends[1], &value, sizeof value) != sizeof value) _exit(1);
  });
  double value = std::nan("");
  if (read(ends[0], &value, sizeof value) != sizeof value) value = std::nan("");
  close(ends[0]);
  close(ends[1]);
  return value;
}

// A hash of a file's bytes (FNV-1a), to see at a glance that two builds
// wrote the same output.
std::uint64_t file_hash(const std::string& path) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : read_whole(path)) hash = (hash ^ c) * 0x100000001b3ULL;
  return hash;
}

// Case (b)'s shape with another number of modern and fossil samples,
// written as tab files with a run description that names them.
void write_modern_case(const std::string& folder, int modern_samples, int fossil_samples) {
  std::filesystem::create_directories(folder);
  case_shape shape = cases[2];
  shape.modern = modern_samples;
  shape.fossil = fossil_samples;
  write_case_files(shape, folder);
}

// The best of repeats whole runs with the output option (pinned as
// time_whole_runs pins them), with the peak memory of the last and the hash
// of its output.
struct timed_output {
  timed_runs runs;
  std::uint64_t hash;
};

timed_output time_output(const options& opts, const std::string& folder, const char* output_option, int threads,
                         int repeats) {
  const int pinned = std::min(8, hardware_threads());
  const timed_runs runs =
      time_whole_runs(opts.program, folder, threads, pinned, repeats, {"--quiet", output_option, "out.txt"});
  return {runs, file_hash(folder + "/out.txt")};
}

// The comparison of the modern samples with each other in this process, on
// case (b) made in memory (no loading): its time with the evaluation, the
// passes over the modern pairs, the time of the search after it, which
// takes the packed modern data base that the comparison left, and the peak
// memory as a multiple of the working values.
// Returns the seconds of the comparison; with search_too also times the
// search and prints a row of figures.
double modern_in_process(int threads, int modern_samples, bool search_too) {
  case_shape shape = cases[2];
  shape.modern = modern_samples;
  loaded_bases made;
  made.modern.push_back(make_data_base(shape, true, 1));
  made.fossil.push_back(make_data_base(shape, false, 2));
  const loaded_run run(std::move(made.modern), std::move(made.fossil), *find_measure("squared_chord"), {"Temperature"},
                       10);
  worker_pool pool(threads);
  packed_store packings(run);
  work_options work;
  work.pool = &pool;
  work.packings = &packings;
  output_capture quiet;
  clock_type::time_point start = clock_type::now();
  const modern_quality quality = compare_modern(run, 0.05, true, work);
  const double compare = seconds_since(start);
  if (!search_too) return compare;
  start = clock_type::now();
  const std::vector<std::vector<comparison>> rankings = rank_analogs(run, work);
  const double search = seconds_since(start);
  const double data_mb = (static_cast<double>(shape.modern) + shape.fossil) * shape.taxa * 8.0 / (1 << 20);
  std::printf("%-8d %12.3f %7d %11.3f %10.1f %9.2f\n", threads, compare, quality.threshold.passes, search,
              peak_resident_mb(), peak_resident_mb() / data_mb);
  return compare;
}

// The work of --reconstruct and --evaluate, which compare every modern
// sample with every other: in this process, then whole runs, loading and
// report included.
void modern_work(const options& opts, const std::string& folder) {
  const int threads = opts.threads > 0 ? opts.threads : 8;
  std::printf("\nmodern samples against each other, threshold and evaluation, case (b) in memory (this build)\n");
  std::printf("%-8s %12s %7s %11s %10s %9s\n", "threads", "compare s", "passes", "search s", "peak MB", "x data");
  for (int t : {1, threads}) in_child([&] { modern_in_process(t, cases[2].modern, true); });
  std::printf("\nthe same comparison as the modern set doubles, %d threads (best of 2)\n", threads);
  std::printf("%-9s %10s %9s\n", "modern", "compare s", "growth");
  double compared = 0;
  for (int modern : {5000, 10000, 20000, 40000}) {
    double seconds = 1e30;
    for (int repeat = 0; repeat < 2; ++repeat) {
      seconds = std::min(seconds, value_in_child([&] { return modern_in_process(threads, modern, false); }));
    }
    char growth[32] = "";
    if (compared > 0) std::snprintf(growth, sizeof growth, "%.2fx", seconds / compared);
    std::printf("%-9d %10.3f %9s\n", modern, seconds, growth);
    std::fflush(stdout);
    compared = seconds;
  }
  if (!opts.whole_run) return;
  const case_shape& shape = cases[2];
  // The files are made in a process of their own: a process forked from
  // one that held the data would count its pages in the program's peak.
  const std::string s1 = folder + "/modern-b";
  in_child([&] { write_modern_case(s1, shape.modern, shape.fossil); });
  const double data_mb = (static_cast<double>(shape.modern) + shape.fossil) * shape.taxa * 8.0 / (1 << 20);
  std::printf("\nmodern-to-modern work on case (b) as tab files, squared_chord, closest 10 (%s)\n",
              opts.program.c_str());
  std::printf("the data: %.1f MB of working values\n", data_mb);
  std::printf("%-13s %8s %10s %10s %9s %16s %7s\n", "run", "threads", "best s", "peak MB", "x data", "output hash",
              "status");
  for (const char* option : {"--evaluate", "--reconstruct"}) {
    for (int t : {1, threads}) {
      // One thread takes long: fewer repeats.
      const timed_output run = time_output(opts, s1, option, t, t == 1 ? 2 : 3);
      std::printf("%-13s %8d %10.3f %10.1f %9.2f %016llx %7d\n", option, t, run.runs.best, run.runs.peak_mb,
                  run.runs.peak_mb / data_mb, static_cast<unsigned long long>(run.hash), run.runs.status);
      std::fflush(stdout);
    }
  }
  std::printf("\ngrowth of --evaluate with the modern set, 1,000 fossil samples, %d threads\n", threads);
  std::printf("%-9s %10s %10s %9s %16s\n", "modern", "best s", "peak MB", "growth", "output hash");
  double previous = 0;
  for (int modern : {5000, 10000, 20000, 40000}) {
    const std::string sized = folder + "/modern-" + std::to_string(modern);
    in_child([&] { write_modern_case(sized, modern, 1000); });
    const timed_output run = time_output(opts, sized, "--evaluate", threads, 3);
    char growth[32] = "";
    if (previous > 0) std::snprintf(growth, sizeof growth, "%.2fx", run.runs.best / previous);
    std::printf("%-9d %10.3f %10.1f %9s %016llx\n", modern, run.runs.best, run.runs.peak_mb, growth,
                static_cast<unsigned long long>(run.hash));
    std::fflush(stdout);
    previous = run.runs.best;
  }
}

// The errors of case (b) as the program computes them for --evaluate (the
// modern samples against each other, then the fossil search), alone, with
// --bootstrap 1000 (and the fossil samples' cycles) and under --cv
// hblock:100, each in a process of its own, so that its peak memory is
// its own.
void error_estimates(const options& opts) {
  const case_shape& shape = cases[2];
  const int all = opts.threads > 0 ? opts.threads : hardware_threads();
  std::printf("\ncase (b) errors: %d modern x %d taxa against %d fossil samples, squared_chord, closest 10, "
              "Temperature\n",
              shape.modern, shape.taxa, shape.fossil);
  std::printf("%-24s %7s %9s %9s %12s %12s\n", "evaluation", "threads", "seconds", "peak MB", "RMSEP k 10",
              "s2 k 10");
  std::fflush(stdout);
  struct variant {
    const char* name;
    const char* cv;
    std::size_t cycles;
  };
  for (int threads : {1, all}) {
    for (const variant& v : {variant{"leave-one-out", "loo", 0}, variant{"+ bootstrap 1000", "loo", 1000},
                             variant{"h-block 100 km", "hblock:100", 0}}) {
      in_child([&] {
        data_base_list modern, fossil;
        modern.push_back(make_data_base(shape, true, 1));
        fossil.push_back(make_data_base(shape, false, 2));
        const loaded_run run(std::move(modern), std::move(fossil), *find_measure("squared_chord"), {"Temperature"},
                             10);
        worker_pool pool(threads);
        work_options work;
        work.pool = &pool;
        modern_settings settings;
        settings.evaluate = true;
        settings.cv = *parse_cross_validation(v.cv);
        settings.bootstrap.cycles = v.cycles;
        output_capture quiet;
        clock_type::time_point start = clock_type::now();
        const modern_quality quality = compare_modern(run, 0.05, settings, work);
        const std::vector<std::vector<comparison>> rankings =
            rank_analogs(run, work, reconstruction_depth(run, quality, settings.bootstrap));
        if (v.cycles > 0) bootstrap_all(run, rankings, quality, settings.bootstrap, work);
        const double seconds = seconds_since(start);
        // The weighted mean's row at k = 10, and its bootstrap row.
        double rmsep = 0;
        std::string s2 = "-";
        for (const evaluation_row& row : quality.evaluation) {
          if (!row.weighted || row.k != 10) continue;
          if (row.cross_validation == "bootstrap") {
            s2 = std::to_string(row.s2);
          } else {
            rmsep = row.rmsep;
          }
        }
        std::printf("%-24s %7d %9.3f %9.1f %12.6f %12s\n", v.name, threads, seconds, peak_resident_mb(), rmsep,
                    s2.c_str());
      });
    }
  }
}

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  options opts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--case" && i + 1 < argc) {
      opts.case_name = argv[++i];
    } else if (a == "--measure" && i + 1 < argc) {
      opts.measure_name = argv[++i];
    } else if (a == "--threads" && i + 1 < argc) {
      opts.threads = std::atoi(argv[++i]);
    } else if (a == "--no-run") {
      opts.whole_run = false;
    } else if (a == "--pollen" && i + 1 < argc) {
      opts.pollen = argv[++i];
    } else if (a == "--program" && i + 1 < argc) {
      // The runs start in folders of their own: a path relative to here
      // is made whole; a bare name is still looked up on PATH.
      opts.program = argv[++i];
      if (opts.program.find('/') != std::string::npos) opts.program = std::filesystem::absolute(opts.program).string();
    } else {
      std::fprintf(stderr,
                   "usage: turvek_bench [--case a|am|b|many|modern|errors|s1|l1|all] [--measure NAME] [--threads N]\n"
                   "                    [--no-run] [--pollen DIR] [--program PATH]\n");
      return 2;
    }
  }
  char folder_template[] = "/tmp/turvek-bench-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) return 1;
  const std::string folder = folder_template;
  std::printf("machine: %s, %d hardware threads; kernels: %s\n", cpu_model().c_str(), hardware_threads(),
              best_instruction_set() == instruction_set::avx2 ? "avx2" : "baseline");
  for (const case_shape& shape : cases) {
    if (opts.case_name == "all" || opts.case_name == shape.name) in_child([&] { run_case(shape, opts, folder); });
  }
  if (opts.case_name == "all" || opts.case_name == "many") in_child([&] { many_small_bases(opts); });
  if (opts.whole_run && (opts.case_name == "all" || opts.case_name == "a")) in_child([&] { whole_run(opts, folder); });
  if (opts.case_name == "all" || opts.case_name == "modern") in_child([&] { modern_work(opts, folder); });
  if (opts.case_name == "all" || opts.case_name == "errors") error_estimates(opts);
  if (opts.whole_run && (opts.case_name == "all" || opts.case_name == "s1")) in_child([&] { whole_run_s1(opts, folder); });
  if (opts.whole_run && (opts.case_name == "all" || opts.case_name == "l1")) in_child([&] { whole_run_l1(opts, folder); });
  if (std::getenv("TURVEK_BENCH_KEEP") == nullptr) std::filesystem::remove_all(folder);
  return 0;
}
