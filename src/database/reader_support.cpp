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

namespace {

std::uint64_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

sample_index::sample_index(const std::vector<sample>& samples) : samples_(samples) {
  std::size_t size = 16;
  while (size < 2 * samples.size()) size *= 2;
  slots_.resize(size);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint64_t hash = name_hash(samples[i].name);
    const auto high = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      slot& entry = slots_[at];
      if (entry.position < 0) {
        entry = {high, static_cast<std::int32_t>(i)};
        break;
      }
      // A later sample of the same name is left out: the first one answers.
      if (entry.hash == high && samples[static_cast<std::size_t>(entry.position)].name == samples[i].name) break;
    }
  }
}

int sample_index::find(std::string_view name) const {
  const std::uint64_t hash = name_hash(name);
  const auto high = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const slot& entry = slots_[at];
    if (entry.position < 0) return -1;
    if (entry.hash == high && samples_[static_cast<std::size_t>(entry.position)].name == name) return entry.position;
  }
}

}  // namespace turvek
