// Rule files: new variables summed from raw variables, raw variables to
// ignore or to keep, and operations applied to every sample.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace turvek {

enum statistic_code : int {
  STAT_NUMBER = 0, STAT_COUNT = 1, STAT_SUM = 2, STAT_SSQ = 3, STAT_MEAN = 4, STAT_VAR = 5, STAT_SDEV = 6,
};

struct taxon_ref {
  std::string name;  // underscores turned into spaces
  int index = -1;    // raw column, resolved by build_working_variables
};

struct new_variable {
  std::string name;
  std::vector<taxon_ref> taxa;  // in file order
};

// A raw variable that an ignore or a keep statement names.
struct ignore_entry {
  std::string name;
  int index = -1;  // its last raw column, resolved by build_working_variables
};
using keep_entry = ignore_entry;

// The arithmetic of an operation, apart from the keyword codes it is
// written with.
enum class rule_operator : std::uint8_t { add, subtract, multiply, divide };

struct operation {
  rule_operator op = rule_operator::add;
  int statistic = STAT_NUMBER;
  double value = 0;  // the number; a statistic is worked out per sample
};

// The rules of the data base being loaded, each list in file order.
struct rule_set {
  std::vector<new_variable> create_list;
  std::vector<ignore_entry> ignore_list;
  std::vector<operation> operation_list;
  // When not empty, every raw variable that no entry names is left out.
  std::vector<keep_entry> keep_list;
  bool empty() const {
    return create_list.empty() && ignore_list.empty() && operation_list.empty() && keep_list.empty();
  }
};

// Parses rule file text; path names it in messages.
rule_set parse_rule_text(std::string_view text, const std::string& path);

}  // namespace turvek
