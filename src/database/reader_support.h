// Pieces that the format readers share: the sample name limit, adding a
// sample with its raw values, the verbose echo of names and values, and
// finding a sample by its exact name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/data_base.h"

namespace turvek {

constexpr std::size_t max_sample_name_length = 63;

// A sample name from a file, cut to its first 63 characters.
inline std::string_view cut_sample_name(std::string_view name) { return name.substr(0, max_sample_name_length); }

// The text with every tab a blank: names and meta texts that a quoted CSV
// field or a NAPD line can hold, kept out of the tab-separated outputs,
// whose columns a tab would shift.
std::string tabs_as_blanks(std::string_view text);

// The warning of a file's number fields that are not numbers, said once
// after the file: count of them, the first one's text and line.
void warn_fields_not_numbers(const std::string& path, int count, const std::string& first, int line);

// "<kind> names from input file <path>" and one "  i: \"name\"" line per name;
// kind is "Cell" for raw variables, "Meta" for meta variables.
void print_name_list(const char* kind, const std::string& path, const std::vector<std::string>& names);

// A sample named by the first 63 characters of name, with one raw value
// per raw variable of base, each initial_value until the file gives it; not
// yet added to base.
sample new_raw_sample(const data_base& base, std::string_view name, double initial_value);

// Appends new_raw_sample(base, name, initial_value) to base.
sample& add_raw_sample(data_base& base, std::string_view name, double initial_value);

// The verbose echo of a sample read: its name, then "\t%5.2lf" per raw value.
void echo_raw_values(const sample& entry);

// The verbose echo of a meta line matched: the sample's position with "%3d",
// then a tab and the text of each value (nothing for an absent one).
void echo_meta_values(int position, const std::vector<meta_value>& values);

// The first sample of each name, so matching meta lines to samples costs one
// lookup a line however many samples the data base holds. Names are compared
// byte for byte. The samples must not change while the index is in use.
// One open table of positions, not a node per name: a pollen or plankton
// set's tens of thousands of names are indexed, and let go, at once.
class sample_index {
 public:
  explicit sample_index(const std::vector<sample>& samples);

  // Position of the first sample named name, or -1.
  int find(std::string_view name) const;

 private:
  struct slot {
    std::uint32_t hash = 0;  // the name's hash, high half: most misses need no name
    std::int32_t position = -1;
  };
  // The slot that holds name, or the empty one where it would go.
  std::size_t slot_of(std::string_view name, std::uint64_t hash) const;

  const std::vector<sample>& samples_;
  std::vector<slot> slots_;  // a power of two of them, at most half in use
};

}  // namespace turvek
