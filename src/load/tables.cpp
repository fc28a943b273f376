/*
 * Builds a data_base from values already in memory. data_base_from_table first checks that the
 * parts of the table agree in size, then copies names and rows into samples, and last builds the
 * working variables with an empty rule set. A size that does not fit ends in fatal_error.
 */
#include "common/exact_arithmetic.h"

#include "load/tables.h"

#include <algorithm>

#include "common/messages.h"
#include "common/text_input.h"
#include "database/reader_support.h"
#include "load/loader.h"
#include "rules/working_variables.h"

namespace turvek {
namespace {

// As the tab reader's header: underscores stand for blanks, trailing white
// space is dropped, but a name never loses its first character.
std::string clean_variable_name(std::string name) {
  // Replacing comes before trimming, so trailing underscores are dropped too: "Poa_sp__" becomes
  // "Poa sp", while "_" stays as one blank.
  std::replace(name.begin(), name.end(), '_', ' ');
  std::size_t end = name.size();
  while (end > 1 && is_space(name[end - 1])) --end;
  name.resize(end);
  return name;
}

}  // namespace

std::unique_ptr<data_base> data_base_from_table(const data_table& table) {
  const std::size_t samples = table.sample_names.size();
  const std::size_t variables = table.variable_names.size();
  // The row slices taken below rely on this count to stay within values.
  if (table.values.size() != samples * variables) {
    fatal_error("Error: table %s has %zu values, not %zu samples times %zu variables", table.label.c_str(),
                table.values.size(), samples, variables);
  }
  if (!table.meta_values.empty() && table.meta_values.size() != samples) {
    fatal_error("Error: table %s has meta data for %zu samples, not %zu", table.label.c_str(),
                table.meta_values.size(), samples);
  }
  auto base = std::make_unique<data_base>();
  base->data_path = table.label;
  for (const std::string& name : table.variable_names) base->raw_variable_names.push_back(clean_variable_name(name));
  for (const std::string& name : table.meta_names) base->meta_variable_names.push_back(clean_variable_name(name));
  for (std::size_t s = 0; s < samples; ++s) {
    sample entry;
    entry.name = cut_sample_name(table.sample_names[s]);
    // Rows lie end to end: with 3 variables, sample 1 takes values 3 to 5.
    entry.raw_values.assign(table.values.begin() + static_cast<std::ptrdiff_t>(s * variables),
                            table.values.begin() + static_cast<std::ptrdiff_t>((s + 1) * variables));
    // An empty row is allowed and leaves the sample without meta values; a row with entries needs
    // exactly one per meta name.
    if (!table.meta_values.empty() && !table.meta_values[s].empty()) {
      if (table.meta_values[s].size() != table.meta_names.size()) {
        fatal_error("Error: sample %s of table %s has %zu meta values, not %zu", entry.name.c_str(),
                    table.label.c_str(), table.meta_values[s].size(), table.meta_names.size());
      }
      entry.meta_values = table.meta_values[s];
    }
    base->samples.push_back(std::move(entry));
  }
  // The data base lives on the heap, so this address still holds after the unique_ptr is returned.
  for (sample& s : base->samples) s.owner = base.get();
  rule_set no_rules;
  build_working_variables(*base, no_rules, false);
  warn_samples_without_value(*base);
  return base;
}

}  // namespace turvek
