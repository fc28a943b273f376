#include "common/exact_arithmetic.h"

#include "rules/rule_file.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/name_compare.h"
#include "rundesc/token_cursor.h"
#include "rundesc/tokenizer.h"

namespace turvek {
namespace {

// Searched in this order, so an abbreviation picks the first statistic that
// begins with it: s and su are sum, ss is ssq, sd is sdev.
struct statistic_entry {
  const char* name;
  int code;
};
constexpr statistic_entry statistic_table[] = {
    {"count", STAT_COUNT}, {"sum", STAT_SUM}, {"ssq", STAT_SSQ},
    {"mean", STAT_MEAN},   {"var", STAT_VAR}, {"sdev", STAT_SDEV},
};

std::optional<int> lookup_statistic(std::string_view word) {
  for (const statistic_entry& row : statistic_table)
    if (name_compare(word, row.name) == 0) return row.code;
  return std::nullopt;
}

// Names are written with underscores where the data files have blanks.
std::string rule_name(const std::string& text) {
  std::string name = text;
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

// Appends to a list; a failed allocation ends the run with the list's own
// message, "head" while the list is still empty.
template <typename T>
void append(std::vector<T>& list, T element, const char* list_name) {
  try {
    list.push_back(std::move(element));
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate %s list %s", list_name, list.empty() ? "head" : "element");
  }
}

class rule_parser {
 public:
  rule_parser(std::vector<token> tokens, const std::string& path)
      : cursor_(std::move(tokens), "Error: unexpected end of rule file"), path_(path) {}

  rule_set parse() {
    while (!cursor_.at_end()) {
      switch (cursor_.kind()) {
        case RULE_NEW:
          new_statement();
          break;
        case RULE_IGNORE:
          name_statement(rules_.ignore_list, "ignore");
          break;
        case RULE_KEEP:
          name_statement(rules_.keep_list, "keep");
          break;
        case RULE_ADD:
        case RULE_SUBTRACT:
        case RULE_MULTIPLY:
        case RULE_DIVIDE:
          operation_statement();
          break;
        default:
          unexpected();
      }
    }
    return std::move(rules_);
  }

 private:
  const token& current() const { return cursor_.current(); }
  const char* text() const { return current().text.c_str(); }
  int line() const { return current().line; }
  const char* path() const { return path_.c_str(); }

  [[noreturn]] void unexpected() const {
    fatal_error("Error: unexpected \"%s\" in line %d of %s", text(), line(), path());
  }
  [[noreturn]] void expected_variable_name() const {
    fatal_error("Error: expected variable name, got \"%s\" in line %d of %s", text(), line(), path());
  }

  void new_statement() {
    cursor_.advance();
    if (cursor_.kind() != RULE_WORD)
      fatal_error("Error: expected new variable name, got \"%s\" in line %d of rule file %s", text(), line(), path());
    append(rules_.create_list, new_variable{rule_name(current().text), {}}, "create");
    std::vector<taxon_ref>& taxa = rules_.create_list.back().taxa;
    cursor_.advance();
    if (cursor_.kind() != RULE_OPEN) fatal_error("Error: expected '{', got \"%s\" on line %d of %s", text(), line(), path());
    cursor_.advance();
    while (cursor_.kind() != RULE_CLOSE) {
      if (cursor_.kind() != RULE_ADD) unexpected();
      cursor_.advance();
      if (cursor_.kind() != RULE_WORD) expected_variable_name();
      append(taxa, taxon_ref{rule_name(current().text), -1}, "taxon");
      cursor_.advance();
    }
    cursor_.step();  // the closing brace may be the last token of the file
  }

  // "ignore" or "keep", then the raw variable's name.
  void name_statement(std::vector<ignore_entry>& list, const char* list_name) {
    cursor_.advance();
    if (cursor_.kind() != RULE_WORD) expected_variable_name();
    append(list, ignore_entry{rule_name(current().text), -1}, list_name);
    cursor_.step();
  }

  static rule_operator operator_of(int kind) {
    switch (kind) {
      case RULE_SUBTRACT: return rule_operator::subtract;
      case RULE_MULTIPLY: return rule_operator::multiply;
      case RULE_DIVIDE: return rule_operator::divide;
      default: return rule_operator::add;  // the caller passes only the four operator keywords
    }
  }

  // operator ["all"] ["by"] operand, the operand a statistic or a number.
  void operation_statement() {
    operation op{operator_of(cursor_.kind()), STAT_NUMBER, 0};
    cursor_.advance();
    if (cursor_.kind() == RULE_ALL) cursor_.advance();
    if (cursor_.kind() == RULE_BY) cursor_.advance();
    if (cursor_.kind() != RULE_WORD) unexpected();
    if (std::optional<int> statistic = lookup_statistic(current().text)) {
      op.statistic = *statistic;
    } else {
      // The whole word must be a finite decimal number: 5x or a decimal
      // comma (0,5) would otherwise be read as 5 or 0, and inf, nan, 1e400
      // or 1e-400 (no double but 0) would make every working value
      // infinite, 0 or not a number. The value is then strtod's.
      const std::string& word = current().text;
      op.value = convert_number(word);
      const bool underflow = op.value == 0 && word.find_first_of("123456789") < word.find_first_of("eE");
      if (!decimal_number(word) || underflow)
        fatal_error("Error: expected number, got \"%s\" in line %d of %s", text(), line(), path());
    }
    append(rules_.operation_list, op, "operation");
    cursor_.step();
  }

  token_cursor cursor_;
  const std::string& path_;
  rule_set rules_;
};

}  // namespace

rule_set parse_rule_text(std::string_view text, const std::string& path) {
  return rule_parser(tokenize_rule_file(text, path), path).parse();
}

}  // namespace turvek
