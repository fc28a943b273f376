#include "common/exact_arithmetic.h"

#include "database/reader_support.h"

#include <new>
#include <utility>

#include "common/messages.h"
#include "common/output.h"

namespace turvek {

void print_name_list(const char* kind, const std::string& path, const std::vector<std::string>& names) {
  print_formatted("%s names from input file %s\n", kind, path.c_str());
  int index = 0;
  for (const std::string& name : names) print_formatted("  %d: \"%s\"\n", index++, name.c_str());
}

sample new_raw_sample(const data_base& base, std::string_view name, double initial_value) {
  sample entry;
  entry.name = cut_sample_name(name);
  try {
    entry.raw_values.assign(base.raw_variable_names.size(), initial_value);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate raw data array for sample %s of input file %s", entry.name.c_str(),
                base.data_path.c_str());
  }
  return entry;
}

sample& add_raw_sample(data_base& base, std::string_view name, double initial_value) {
  sample entry = new_raw_sample(base, name, initial_value);
  try {
    return base.add_sample(std::move(entry));
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not enlarge sample array for input file %s", base.data_path.c_str());
  }
}

void echo_raw_values(const sample& entry) {
  print_formatted("%s", entry.name.c_str());
  for (double value : entry.raw_values) print_formatted("\t%5.2lf", value);
  write_output("\n");
}

void echo_meta_values(int position, const std::vector<meta_value>& values) {
  print_formatted("%3d", position);
  for (const meta_value& value : values) {
    write_output("\t");
    if (value) write_output(*value);
  }
  write_output("\n");
}

sample_index::sample_index(const std::vector<sample>& samples) {
  first_.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) first_.try_emplace(samples[i].name, static_cast<int>(i));
}

int sample_index::find(std::string_view name) const {
  auto found = first_.find(name);
  return found == first_.end() ? -1 : found->second;
}

}  // namespace turvek
