#include "rules/working_variables.h"

#include <algorithm>

namespace turvek {

// Placeholder until rules exist: the raw variables sorted byte-wise, values copied.
void build_working_variables(data_base& base, rule_set& rules, bool) {
  std::vector<int> order(base.raw_variable_names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return base.raw_variable_names[a] < base.raw_variable_names[b]; });
  for (int i : order) base.variable_names.push_back(base.raw_variable_names[i]);
  for (sample& s : base.samples) {
    for (int i : order) s.values.push_back(s.raw_values[i]);
    s.raw_values.clear();
    s.raw_values.shrink_to_fit();
  }
  rules = rule_set();
}

}  // namespace turvek
