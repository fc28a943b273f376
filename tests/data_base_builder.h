// Builds in-memory data bases as loading leaves them: sorted working
// variable names, working values and meta values, samples owned by their
// data base. No files and no readers are involved.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/data_base.h"

namespace turvek::testing {

struct sample_spec {
  std::string name;
  std::vector<double> values;  // one per working variable
  std::optional<std::vector<meta_value>> meta_values = std::nullopt;
};

inline std::unique_ptr<data_base> make_base(std::string data_path, std::vector<std::string> variable_names,
                                            std::vector<sample_spec> samples,
                                            std::vector<std::string> meta_variable_names = {}) {
  auto base = std::make_unique<data_base>();
  base->data_path = std::move(data_path);
  base->variable_names = std::move(variable_names);
  base->meta_variable_names = std::move(meta_variable_names);
  for (sample_spec& given : samples) {
    sample s;
    s.name = std::move(given.name);
    s.values = std::move(given.values);
    s.meta_values = std::move(given.meta_values);
    base->samples.push_back(std::move(s));
  }
  for (sample& s : base->samples) s.owner = base.get();
  return base;
}

}  // namespace turvek::testing
