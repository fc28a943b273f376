// Builds in-memory data bases as loading leaves them: sorted working
// variable names, working values and meta values, samples owned by their
// data base; and whole runs of them. No files and no readers are involved.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/data_base.h"
#include "load/loader.h"
#include "measures/measures.h"
#include "search/loaded_run.h"
#include "test_support.h"

namespace turvek::testing {

struct sample_entry {
  std::string name;
  std::vector<double> values;  // one per working variable
  std::optional<std::vector<meta_value>> meta_values = std::nullopt;
};

inline std::unique_ptr<data_base> make_base(std::string data_path, std::vector<std::string> variable_names,
                                            std::vector<sample_entry> samples,
                                            std::vector<std::string> meta_variable_names = {}) {
  auto base = std::make_unique<data_base>();
  base->data_path = std::move(data_path);
  base->variable_names = std::move(variable_names);
  base->meta_variable_names = std::move(meta_variable_names);
  for (sample_entry& given : samples) {
    sample s;
    s.name = std::move(given.name);
    s.values = std::move(given.values);
    s.meta_values = std::move(given.meta_values);
    base->samples.push_back(std::move(s));
  }
  for (sample& s : base->samples) s.owner = base.get();
  return base;
}

// A copy whose samples belong to the copy.
inline std::unique_ptr<data_base> copy_base(const data_base& base) {
  auto copy = std::make_unique<data_base>(base);
  for (sample& s : copy->samples) s.owner = copy.get();
  return copy;
}

inline data_base_list copy_bases(const data_base_list& bases) {
  data_base_list copies;
  for (const auto& base : bases) copies.push_back(copy_base(*base));
  return copies;
}

// The data bases and report settings of a run; each run() is a loaded run
// of copies of them under one measure.
struct run_setup {
  data_base_list modern_bases;
  data_base_list fossil_bases;
  int closest = 1;
  std::vector<std::string> report_meta_names;

  loaded_run run(const measure_descriptor& measure) const {
    return loaded_run(copy_bases(modern_bases), copy_bases(fossil_bases), measure, report_meta_names, closest);
  }
  loaded_run run(measure_function measure) const { return run(descriptor_of(measure)); }
};

}  // namespace turvek::testing
