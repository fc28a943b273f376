// The keyword tokenizer shared by the run description and the rule files:
// one mechanism, two configurations. A file becomes an array of tokens that
// a parser walks by index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace turvek {

// Token kinds of the run description.
enum run_code : int {
  RUN_BASIS = 0, RUN_SAMPLE = 1, RUN_DATA = 2, RUN_TRANSFORM = 3, RUN_META = 4,
  RUN_DISTANCE = 5, RUN_REPORT = 6, RUN_NAME = 7, RUN_CLOSEST = 8, RUN_VERBOSE = 9,
  RUN_OPEN = 10, RUN_CLOSE = 11, RUN_COLON = 12, RUN_WORD = 13,
};

// Token kinds of a rule file.
enum rule_code : int {
  RULE_NEW = 0, RULE_ADD = 1, RULE_SUBTRACT = 2, RULE_MULTIPLY = 3, RULE_DIVIDE = 4,
  RULE_IGNORE = 5, RULE_ALL = 6, RULE_BY = 7, RULE_OPEN = 8, RULE_CLOSE = 9, RULE_WORD = 10,
  RULE_KEEP = 11,
};

constexpr std::size_t max_word_length = 63;

struct token {
  int kind;
  std::string text;  // as written in the file, at most 63 characters
  int line;          // 1-based, as an editor counts
};

struct keyword_entry {
  const char* name;
  int code;
};

// Tokenizes a run description; file_name names it in messages ("stdin" for
// standard input).
std::vector<token> tokenize_run_description(std::string_view text, const std::string& file_name);

// Tokenizes a rule file; path names it in messages.
std::vector<token> tokenize_rule_file(std::string_view text, const std::string& path);

// The sorted keyword tables, for tests.
const std::vector<keyword_entry>& run_keyword_table();
const std::vector<keyword_entry>& rule_keyword_table();

}  // namespace turvek
