#include "load/loader.h"

#include <new>

#include "common/messages.h"
#include "common/text_input.h"
#include "database/formats.h"
#include "rules/rule_file.h"
#include "rules/working_variables.h"

namespace turvek {

void read_data_file(data_base& base, bool verbose) {
  const format_entry& format = choose_format(base.data_format);
  std::optional<std::string> text = read_text_file(base.data_path);
  if (!text) {
    print_message("Warning: could not open raw data file \"%s\"", base.data_path.c_str());
    return;
  }
  try {
    format.read_data(base, *text, verbose);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not enlarge sample array for input file %s", base.data_path.c_str());
  }
}

void read_meta_file(data_base& base, bool verbose) {
  if (base.meta_path.empty()) return;  // no meta data, silently
  const format_entry& format = choose_format(base.meta_format);
  std::optional<std::string> text = read_text_file(base.meta_path);
  if (!text) {
    print_message("Warning: could not open meta data file \"%s\"", base.meta_path.c_str());
    return;
  }
  try {
    format.read_meta(base, *text, verbose);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate buffer for meta data");
  }
}

void load_data_base(data_base& base, bool verbose) {
  read_data_file(base, verbose);
  read_meta_file(base, verbose);
  rule_set rules;
  parse_rule_file(base, rules);
  build_working_variables(base, rules, verbose);
}

void load_all_data_bases(run_settings& settings) {
  for (auto& base : settings.modern_bases) load_data_base(*base, settings.verbose);
  for (auto& base : settings.fossil_bases) load_data_base(*base, settings.verbose);
}

}  // namespace turvek
