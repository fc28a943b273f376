/*
 * Builds samples for the format readers, prints their verbose echoes and finds samples by name. A
 * new sample takes its value count from the raw variable names already in the data base, so a
 * reader fills those before it adds samples. The index is an open-addressed hash table built in
 * one pass; building and lookup share one probe, which ends at the name's slot or at an empty one.
 */
#include "common/exact_arithmetic.h"

#include "database/reader_support.h"

#include <algorithm>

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

std::string tabs_as_blanks(std::string_view text) {
  std::string blanked(text);
  std::replace(blanked.begin(), blanked.end(), '\t', ' ');
  return blanked;
}

void warn_fields_not_numbers(const std::string& path, int count, const std::string& first, int line) {
  print_message(warning_kind::not_numbers, "Warning: %d fields in %s are not numbers; the first is \"%s\" in line %d",
                count, path.c_str(), first.c_str(), line);
}

sample new_raw_sample(const data_base& base, std::string_view name, double initial_value) {
  sample entry;
  entry.name = cut_sample_name(name);
  try {
    // Sized once here, so a reader can then store values by index; a failed allocation ends in a
    // message that names the sample.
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
    // An absent value still gets its tab above, which keeps the later values in their columns.
    if (value) write_output(*value);
  }
  write_output("\n");
}

namespace {

// The low bits of the hash choose the slot, so names that collide there often still differ in this
// half.
std::uint32_t high_half(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

}  // namespace

sample_index::sample_index(const std::vector<sample>& samples) : samples_(samples) {
  // Doubling from 16 keeps the size a power of two and at least twice the samples: 8 samples get
  // 16 slots, 9 get 32.
  std::size_t size = 16;
  while (size < 2 * samples.size()) size *= 2;
  slots_.resize(size);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint64_t hash = std::hash<std::string_view>{}(samples[i].name);
    slot& entry = slots_[slot_of(samples[i].name, hash)];
    // A later sample of the same name is left out: the first one answers.
    if (entry.position < 0) entry = {high_half(hash), static_cast<std::int32_t>(i)};
  }
}

int sample_index::find(std::string_view name) const {
  // An unknown name ends at an empty slot, whose position is already the -1 to return.
  return slots_[slot_of(name, std::hash<std::string_view>{}(name))].position;
}

std::size_t sample_index::slot_of(std::string_view name, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  // Linear probing, wrapped by the mask: with 16 slots, 15 is followed by 0. The loop has no other
  // end, so it relies on the table keeping empty slots.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const slot& entry = slots_[at];
    if (entry.position < 0) return at;
    if (entry.hash == high_half(hash) && samples_[static_cast<std::size_t>(entry.position)].name == name) return at;
  }
}

}  // namespace turvek
