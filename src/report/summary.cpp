/*
 * Prints the settings of a run as a readable listing through the shared output functions. The
 * modern data bases come first, then the fossil ones, each through the same helper, followed by
 * the measure and the output settings. Only the settings are read, so no data need be loaded.
 */
#include "common/exact_arithmetic.h"

#include "report/summary.h"

#include "common/output.h"
#include "common/version.h"

namespace turvek {
namespace {

void print_data_base(const data_base_files& base) {
  // The opening quotes stand in column 23 so the five values line up.
  print_formatted("  raw data filespec:  \"%s\"\n", base.data_path.c_str());
  print_formatted("           format:    \"%s\"\n", base.data_format.c_str());
  print_formatted("  transform filespec: \"%s\"\n", base.transform_path.c_str());
  print_formatted("  meta data filespec: \"%s\"\n", base.meta_path.c_str());
  // Names and formats are printed in quotes, so an empty one still shows as "".
  print_formatted("            format:   \"%s\"\n", base.meta_format.c_str());
}

}  // namespace

void print_summary(const run_settings& settings) {
  print_formatted("\n%s\n\n", version_text);
  int number = 0;
  for (const auto& base : settings.modern_bases) {
    print_formatted("Modern data base %d:\n", ++number);
    print_data_base(base);
  }
  write_output("\n");
  // Starts the count again, so the fossil data bases are also numbered from 1.
  number = 0;
  for (const auto& base : settings.fossil_bases) {
    print_formatted("Fossil data base %d:\n", ++number);
    print_data_base(base);
  }
  write_output("\n");
  print_formatted("Distance measure: \"%s\"\n\n", settings.measure_name.c_str());
  write_output("Output\n");
  print_formatted("  filespec: \"%s\"\n", settings.output_name.c_str());
  print_formatted("  format:   \"%s\"\n", settings.output_format.c_str());
  print_formatted("  closest %d\n", settings.closest);
  // Without this test an empty list would leave a heading with nothing under it.
  if (!settings.report_meta_names.empty()) {
    write_output("  meta data variables to report:\n");
    for (const std::string& name : settings.report_meta_names) print_formatted("    \"%s\"\n", name.c_str());
  }
}

}  // namespace turvek
