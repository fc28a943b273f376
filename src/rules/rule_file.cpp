#include "rules/rule_file.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/text_input.h"
#include "common/name_compare.h"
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
  rule_parser(std::vector<token> tokens, const std::string& path, rule_set& rules)
      : tokens_(std::move(tokens)), path_(path), rules_(rules) {}

  void parse() {
    while (i_ < tokens_.size()) {
      switch (current().kind) {
        case RULE_NEW:
          new_statement();
          break;
        case RULE_IGNORE:
          ignore_statement();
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
  }

 private:
  const token& current() const { return tokens_[i_]; }
  void advance() { i_ = next_rule_token(tokens_, i_); }

  [[noreturn]] void fail(const char* format) {
    fatal_error(format, current().text.c_str(), current().line, path_.c_str());
  }
  [[noreturn]] void unexpected() { fail("Error: unexpected \"%s\" in line %d of %s"); }

  void new_statement() {
    advance();
    if (current().kind != RULE_WORD) fail("Error: expected new variable name, got \"%s\" in line %d of rule file %s");
    append(rules_.create_list, new_variable{rule_name(current().text), {}}, "create");
    std::vector<taxon_ref>& taxa = rules_.create_list.back().taxa;
    advance();
    if (current().kind != RULE_OPEN) fail("Error: expected '{', got \"%s\" on line %d of %s");
    advance();
    while (current().kind != RULE_CLOSE) {
      if (current().kind != RULE_ADD) unexpected();
      advance();
      if (current().kind != RULE_WORD) fail("Error: expected variable name, got \"%s\" in line %d of %s");
      append(taxa, taxon_ref{rule_name(current().text), -1}, "taxon");
      advance();
    }
    ++i_;  // the closing brace may be the last token of the file
  }

  void ignore_statement() {
    advance();
    if (current().kind != RULE_WORD) fail("Error: expected variable name, got \"%s\" in line %d of %s");
    append(rules_.ignore_list, ignore_entry{rule_name(current().text), -1}, "ignore");
    ++i_;
  }

  // operator ["all"] ["by"] operand, the operand a statistic or a number.
  void operation_statement() {
    operation op{current().kind, STAT_NUMBER, 0};
    advance();
    if (current().kind == RULE_ALL) advance();
    if (current().kind == RULE_BY) advance();
    if (current().kind != RULE_WORD) unexpected();
    if (std::optional<int> statistic = lookup_statistic(current().text)) {
      op.statistic = *statistic;
    } else {
      std::size_t used = 0;
      op.value = convert_number(current().text, &used);
      if (used == 0) fail("Error: expected number, got \"%s\" in line %d of %s");
    }
    append(rules_.operation_list, op, "operation");
    ++i_;
  }

  std::vector<token> tokens_;
  const std::string& path_;
  rule_set& rules_;
  std::size_t i_ = 0;
};

}  // namespace

void parse_rule_file(const data_base& base, rule_set& rules) {
  if (base.transform_path.empty()) return;
  std::optional<std::string> text = read_text_file(base.transform_path);
  if (!text) {
    print_message("Warning: could not open rule file %s", base.transform_path.c_str());
    return;
  }
  parse_rule_text(*text, base.transform_path, rules);
}

void parse_rule_text(std::string_view text, const std::string& path, rule_set& rules) {
  rule_parser(tokenize_rule_file(text, path), path, rules).parse();
}

}  // namespace turvek
