// The records of a run's data: a data base (one basis or sample block of the
// run description) and its samples.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace turvek {

// Written in data files and held in memory for a value that is absent.
constexpr double missing_value = -999.0;

struct data_base;

// One meta value: a text, or absent where the sample's meta line has no such
// field.
using meta_value = std::optional<std::string>;

struct sample {
  std::string name;                 // at most 63 characters
  std::vector<double> raw_values;   // column order; released after the working values are built
  std::vector<double> values;       // working values, one per entry of variable_names
  // Absent as a whole when no meta line was found for the sample.
  std::optional<std::vector<meta_value>> meta_values;
  data_base* owner = nullptr;  // set by data_base::add_sample
};

// Samples point back at their data base (sample::owner), so a data base that
// holds samples must stay where it is: the run keeps each one behind a
// unique_ptr. Moving or copying one leaves its samples' owners pointing at
// the original.
struct data_base {
  std::vector<sample> samples;  // in the order of the raw data file
  std::string data_path;
  std::string data_format;
  std::vector<std::string> raw_variable_names;  // column order
  std::string transform_path;
  std::vector<std::string> variable_names;      // working names, sorted byte-wise
  std::string meta_path;
  std::string meta_format;
  std::vector<std::string> meta_variable_names;  // file order
  // Whether meta entry 0 is the sample's name (the first column of a tab
  // meta file): it names the samples and is no climate variable.
  bool meta_names_samples = false;
  // Whether the meta file writes numbers with a decimal comma (CSV after
  // semicolons): its values stay texts as written, but as figures a comma
  // is the decimal point.
  bool meta_decimal_comma = false;
  std::vector<std::string> unopened_files;  // its files that could not be opened, for the run's summary
  // What its files' row lengths tell, for the run's summary beside the
  // warnings of every line: a header one field short of every row (R's
  // write.table with row names), so that each name stands over the column
  // before its own; rows of one field under a header of several.
  std::vector<std::string> reading_notes;

  int sample_count() const { return static_cast<int>(samples.size()); }
  int raw_variable_count() const { return static_cast<int>(raw_variable_names.size()); }
  int variable_count() const { return static_cast<int>(variable_names.size()); }
  int meta_variable_count() const { return static_cast<int>(meta_variable_names.size()); }

  // Appends a sample, owned by this data base; the one way samples are added.
  sample& add_sample(sample entry) {
    entry.owner = this;
    return samples.emplace_back(std::move(entry));
  }
};

}  // namespace turvek
