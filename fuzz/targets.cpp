/*
 * Turns arbitrary bytes into one stage of a run: parsing a run description, reading a rule file,
 * reading one format's raw or meta data, or a whole run over files on disk. A caller takes a name
 * from harness_names, gets its function from target_named and passes that to run_target, which
 * captures output and absorbs fatal_exit. The name list and the lookup build format names through
 * the same helper, so they agree as the format table changes; a new fixed name has to be added to
 * both.
 */
#include "fuzz/targets.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/output.h"
#include "database/formats.h"
#include <turvek/turvek.h>
#include "rules/rule_file.h"
#include "rules/working_variables.h"
#include "rundesc/run_description.h"

namespace turvek::fuzzing {
namespace {

data_base fuzz_base() {
  data_base base;
  base.data_path = "fuzz.dat";
  base.meta_path = "fuzz.meta";
  base.transform_path = "fuzz.rules";
  return base;
}

void data_target(const format_entry& format, std::string_view text) {
  data_base base = fuzz_base();
  format.read_data(base, text, true, {});
  rule_set rules;
  build_working_variables(base, rules, true);
}

// The same text is read as raw data first, so meta lines can find their
// samples, as when one file serves as both.
void meta_target(const format_entry& format, std::string_view text) {
  data_base base = fuzz_base();
  try {
    // Text that is no valid raw data ends here with fatal_exit, which is dropped so that the meta
    // reader still gets its turn.
    format.read_data(base, text, false, {});
  } catch (const fatal_exit&) {
  }
  format.read_meta(base, text, true, {});
}

// A format's name as a harness names it: '-' is written '_'.
std::string harness_prefix(const format_entry& format) {
  std::string prefix = format.name;
  std::replace(prefix.begin(), prefix.end(), '-', '_');
  return prefix;
}

// Made on first use and then kept for the whole process, so processes fuzzing side by side do not
// overwrite each other's files.
const std::string& scratch_folder() {
  static const std::string folder = [] {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/turvek-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return folder;
}

void write_file(const std::string& name, std::string_view text) {
  // Truncating keeps the tail of a longer earlier input out of this one.
  std::ofstream file(scratch_folder() + "/" + name, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void run_description_target(std::string_view text) {
  parse_run_description(text, "fuzz.run");
}

void rule_file_target(std::string_view text) {
  // A small data base whose names the rules may refer to.
  data_base base = fuzz_base();
  // Two names differ only in case and one holds a blank; each sample's raw_values below follow
  // this order, one value per name.
  base.raw_variable_names = {"a", "b", "c d", "A"};
  const char* names[] = {"S0", "S1", "S2"};
  for (int i = 0; i < 3; ++i) {
    sample s;
    s.name = names[i];
    s.raw_values = {1.0 * i, missing_value, 0, 2.5};
    base.add_sample(std::move(s));
  }
  rule_set rules = parse_rule_text(text, base.transform_path);
  build_working_variables(base, rules, true);
}

void whole_run_target(std::string_view text) {
  std::vector<std::string_view> pieces;
  const std::string_view cut = "\n--8<--\n";
  // At most five cuts, so a sixth piece keeps any further marks as text. A mark needs a newline on
  // both sides: "x\n--8<--\ny" gives "x" and "y", and resize adds four empty pieces.
  while (pieces.size() < 5) {
    std::size_t at = text.find(cut);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + cut.size());
  }
  pieces.push_back(text);
  pieces.resize(6);
  const std::vector<format_entry>& formats = format_table();
  // The cast makes byte 0xFF count as 255 even where char is signed. With four formats, 'a' (97)
  // would choose row 1. The byte also stays in the run description.
  std::size_t choice = pieces[0].empty() ? 0 : static_cast<unsigned char>(pieces[0][0]) % formats.size();
  std::string format = formats[choice].name;
  write_file("m.dat", pieces[1]);
  write_file("m.meta", pieces[2]);
  write_file("f.dat", pieces[3]);
  write_file("f.meta", pieces[4]);
  write_file("m.rules", pieces[5]);
  std::string run_text = "basis { data m.dat : ";
  run_text.append(format).append(" meta m.meta : ").append(format);
  run_text.append(" transform m.rules }\nsample { data f.dat meta f.meta transform m.rules }\n");
  run_text.append("report { name report.txt closest 3 meta all }\n").append(pieces[0]);
  write_file("run.txt", run_text);
  std::string program = "turvek", threads = "--threads=1", run = scratch_folder() + "/run.txt";
  std::string report_path = scratch_folder();
  // The report name in the run description is relative: run in the scratch folder.
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(report_path.c_str()) != 0) std::abort();
  char* argv[] = {program.data(), threads.data(), run.data(), nullptr};
  run_program(3, argv);
  // Later inputs run in the same process, so relative paths must resolve as before.
  if (chdir(previous) != 0) std::abort();
}

std::vector<std::string> harness_names() {
  std::vector<std::string> names = {"run_description", "rule_file"};
  for (const format_entry& format : format_table()) {
    names.push_back(harness_prefix(format) + "_data");
    names.push_back(harness_prefix(format) + "_meta");
  }
  names.push_back("whole_run");
  return names;
}

target target_named(std::string_view harness) {
  if (harness == "run_description") return run_description_target;
  if (harness == "rule_file") return rule_file_target;
  if (harness == "whole_run") return whole_run_target;
  for (const format_entry& format : format_table()) {
    std::string prefix = harness_prefix(format);
    // The target refers to the table's row rather than copying it, so the table must outlive the
    // target.
    if (harness == prefix + "_data") return [&format](std::string_view text) { data_target(format, text); };
    if (harness == prefix + "_meta") return [&format](std::string_view text) { meta_target(format, text); };
  }
  return {};
}

void run_target(const target& run, std::string_view text) {
  output_capture capture;
  // Only fatal_exit is absorbed; any other exception leaves run_target and shows up as a finding.
  try {
    run(text);
  } catch (const fatal_exit&) {
  }
}

}  // namespace turvek::fuzzing
