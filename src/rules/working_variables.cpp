#include "common/exact_arithmetic.h"

#include "rules/working_variables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/messages.h"
#include "common/output.h"

namespace turvek {
namespace {

// One working variable before sorting: a retained raw column, or a new
// variable by its position in the create list.
struct index_link {
  const std::string* name;
  int raw_index;    // -1 for a new variable
  int new_index;    // position in create_list, -1 for a raw variable
};

int first_column(const std::vector<std::string>& names, const std::string& name) {
  auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

int last_column(const std::vector<std::string>& names, const std::string& name) {
  auto found = std::find(names.rbegin(), names.rend(), name);
  return found == names.rend() ? -1 : static_cast<int>(names.rend() - found) - 1;
}

bool names(const std::vector<ignore_entry>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const ignore_entry& entry) { return entry.name == name; });
}

// An ignore statement leaves a raw variable out, and so does a keep list
// that does not name it; a name both kept and ignored is ignored.
bool is_retained(const rule_set& rules, const std::string& name) {
  return !names(rules.ignore_list, name) && (rules.keep_list.empty() || names(rules.keep_list, name));
}

void check_new_variables(const data_base& base, rule_set& rules) {
  for (new_variable& variable : rules.create_list) {
    if (first_column(base.raw_variable_names, variable.name) >= 0)
      fatal_error("Error: new variable \"%s\" already exists in data file %s", variable.name.c_str(),
                  base.data_path.c_str());
    if (names(rules.ignore_list, variable.name))
      fatal_error("Error: You asked to create AND ignore new variable \"%s\" in rule file %s", variable.name.c_str(),
                  base.transform_path.c_str());
    if (names(rules.keep_list, variable.name))
      fatal_error("Error: You asked to create AND keep new variable \"%s\" in rule file %s", variable.name.c_str(),
                  base.transform_path.c_str());
    // Ignored columns count here: a new variable may sum taxa that are
    // themselves left out.
    for (taxon_ref& member : variable.taxa) {
      member.index = first_column(base.raw_variable_names, member.name);
      if (member.index < 0)
        print_message(warning_kind::rules, "Warning: new variable \"%s\" refers to old variable \"%s\" which does not occur in data file %s",
                      variable.name.c_str(), member.name.c_str(), base.data_path.c_str());
    }
  }
}

const char* operator_name(rule_operator op) {
  switch (op) {
    case rule_operator::add: return "add";
    case rule_operator::subtract: return "sub";
    case rule_operator::multiply: return "mul";
    case rule_operator::divide: return "div";
  }
  return "";
}

const char* statistic_name(int statistic) {
  static const char* const names[] = {"", "count", "sum", "ssq", "mean", "var", "sdev"};
  return names[statistic];
}

void print_summary(const data_base& base, const rule_set& rules) {
  if (rules.empty()) return;
  print_formatted("Summary of rules read from %s\n", base.transform_path.c_str());
  if (!rules.create_list.empty()) print_formatted("  New variables to be created:\n");
  for (const new_variable& variable : rules.create_list) {
    print_formatted("    name: \"%s\"\n", variable.name.c_str());
    for (const taxon_ref& member : variable.taxa)
      print_formatted("      add %3d, \"%s\"\n", member.index, member.name.c_str());
  }
  if (!rules.ignore_list.empty()) print_formatted("  Existing taxa to be ignored:\n");
  for (const ignore_entry& entry : rules.ignore_list)
    print_formatted("    ignore %3d, \"%s\"\n", entry.index, entry.name.c_str());
  if (!rules.keep_list.empty()) print_formatted("  Existing taxa to be kept:\n");
  for (const keep_entry& entry : rules.keep_list)
    print_formatted("    keep %3d, \"%s\"\n", entry.index, entry.name.c_str());
  if (!rules.operation_list.empty()) print_formatted("  Operations to be performed on each sample:\n");
  for (const operation& op : rules.operation_list) {
    if (op.statistic == STAT_NUMBER)
      print_formatted("    %s by %lf\n", operator_name(op.op), op.value);
    else
      print_formatted("    %s by %s\n", operator_name(op.op), statistic_name(op.statistic));
  }
}

// Retained raw variables in column order, then the new variables in create
// order, sorted byte-wise as strcmp orders them. The sort is stable, so
// equal names keep that order and the match table pairs them alike.
std::vector<index_link> working_order(const data_base& base, const rule_set& rules) {
  std::vector<index_link> links;
  try {
    for (int column = 0; column < base.raw_variable_count(); ++column)
      if (is_retained(rules, base.raw_variable_names[column]))
        links.push_back({&base.raw_variable_names[column], column, -1});
    for (std::size_t i = 0; i < rules.create_list.size(); ++i)
      links.push_back({&rules.create_list[i].name, -1, static_cast<int>(i)});
    std::stable_sort(links.begin(), links.end(), [](const index_link& a, const index_link& b) {
      return std::strcmp(a.name->c_str(), b.name->c_str()) < 0;
    });
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate index link array");
  }
  return links;
}

// The sum of the members present in the data file and in this sample;
// missing_value when none contributes.
double member_sum(const new_variable& variable, const std::vector<double>& raw_values) {
  double sum = 0;
  bool any = false;
  for (const taxon_ref& member : variable.taxa) {
    if (member.index < 0) continue;
    double value = raw_values[member.index];
    if (value == missing_value) continue;
    sum += value;
    any = true;
  }
  return any ? sum : missing_value;
}

// Every operation sees the statistics of the working values as they stood
// before the first one. Plain IEEE arithmetic: a zero divisor gives an
// infinity or not-a-number, never a trap.
void apply_operations(std::vector<double>& values, const std::vector<operation>& operations) {
  int n = 0;
  double sum = 0, squares = 0;
  for (double v : values) {
    if (v == missing_value) continue;
    ++n;
    sum += v;
    squares += v * v;
  }
  if (n == 0) return;  // nothing to act on
  const double count = static_cast<double>(n);
  const double mean = sum / count;
  // Rounding can leave the variance of equal values a little below 0.
  const double variance = std::max((squares - sum * sum / count) / count, 0.0);
  for (const operation& op : operations) {
    double operand = op.value;
    switch (op.statistic) {
      case STAT_COUNT: operand = count; break;
      case STAT_SUM: operand = sum; break;
      case STAT_SSQ: operand = squares; break;
      case STAT_MEAN: operand = mean; break;
      case STAT_VAR: operand = variance; break;
      case STAT_SDEV: operand = std::sqrt(variance); break;
      default: break;  // a number
    }
    for (double& v : values) {
      if (v == missing_value) continue;
      switch (op.op) {
        case rule_operator::add: v += operand; break;
        case rule_operator::subtract: v -= operand; break;
        case rule_operator::multiply: v *= operand; break;
        case rule_operator::divide: v /= operand; break;
      }
    }
  }
}

}  // namespace

void build_working_variables(data_base& base, rule_set& rules, bool verbose, worker_pool* pool) {
  for (ignore_entry& entry : rules.ignore_list) entry.index = last_column(base.raw_variable_names, entry.name);
  for (keep_entry& entry : rules.keep_list) entry.index = last_column(base.raw_variable_names, entry.name);
  check_new_variables(base, rules);
  if (verbose) print_summary(base, rules);
  for (const ignore_entry& entry : rules.ignore_list)
    if (entry.index < 0)
      print_message(warning_kind::rules, "Warning: rule file %s says to ignore \"%s\", which isn't in %s", base.transform_path.c_str(),
                    entry.name.c_str(), base.data_path.c_str());
  for (const keep_entry& entry : rules.keep_list)
    if (entry.index < 0)
      print_message(warning_kind::rules, "Warning: rule file %s says to keep \"%s\", which isn't in %s", base.transform_path.c_str(),
                    entry.name.c_str(), base.data_path.c_str());

  std::vector<index_link> links = working_order(base, rules);
  try {
    base.variable_names.clear();
    base.variable_names.reserve(links.size());
    for (const index_link& link : links) base.variable_names.push_back(*link.name);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate data name array");
  }

  // The working values take the place of the raw values, which are copied
  // aside first: most samples then need no new memory, and the memory they
  // have is already in use (new memory costs a page fault per page). Each
  // sample's values are its own, so the samples are shared among workers.
  std::vector<std::vector<double>> raw(pool != nullptr ? static_cast<std::size_t>(pool->size()) : 1);
  auto build = [&](int worker, std::size_t index) {
    sample& s = base.samples[index];
    std::vector<double>& aside = raw[static_cast<std::size_t>(worker)];
    try {
      aside.assign(s.raw_values.begin(), s.raw_values.end());
      s.values = std::move(s.raw_values);
      s.raw_values = std::vector<double>();
      s.values.resize(links.size());
      // Unless rules leave out most raw variables: the room would stay taken.
      if (s.values.capacity() > 2 * links.size()) s.values.shrink_to_fit();
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate data array");
    }
    for (std::size_t j = 0; j < links.size(); ++j)
      s.values[j] = links[j].raw_index >= 0 ? aside[links[j].raw_index]
                                            : member_sum(rules.create_list[links[j].new_index], aside);
    apply_operations(s.values, rules.operation_list);
  };
  for_each_item(pool, base.samples.size(), links.size(), build);
  rules = rule_set();
}

}  // namespace turvek
