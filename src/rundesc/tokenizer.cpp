/*
 * Cuts text into tokens line by line, with a tokenizer_config saying which characters end a word,
 * which stand alone and which words are keywords. A word is looked up by binary search in a sorted
 * keyword table and gets the keyword's code, or the configuration's word code if it is not there.
 * Tokens own copies of their text, so they outlive the input.
 */
#include "common/exact_arithmetic.h"

#include "rundesc/tokenizer.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "common/messages.h"
#include "common/text_input.h"
#include "common/name_compare.h"

namespace turvek {
namespace {

struct tokenizer_config {
  // Must hold the blanks, '#' and every single token; a character left out would be swallowed by
  // the word before it.
  std::string_view delimiters;
  std::string_view single_tokens;  // characters that are tokens by themselves
  int (*single_code)(char);
  const std::vector<keyword_entry>& keywords;
  int word_code;
};

// Ascending, case-insensitive; a name that is a leading part of another
// stands before it.
std::vector<keyword_entry> sorted(std::vector<keyword_entry> rows) {
  // The order has to agree with name_compare, by which lookup() halves the table. For "sub" and
  // "subtract" the first three characters tie, so the shorter one goes first.
  std::stable_sort(rows.begin(), rows.end(), [](const keyword_entry& a, const keyword_entry& b) {
    std::string_view x(a.name), y(b.name);
    std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
      int cx = std::toupper(static_cast<unsigned char>(x[i]));
      int cy = std::toupper(static_cast<unsigned char>(y[i]));
      if (cx != cy) return cx < cy;
    }
    return x.size() < y.size();
  });
  return rows;
}

// Searches the half-open range [low, high). For "meta" among the ten run keywords it tries "name"
// at 5, "data" at 2, then finds "meta" at 4. Codes start at 0, so -1 is free to mean no keyword.
int lookup(const std::vector<keyword_entry>& table, std::string_view word) {
  std::size_t low = 0, high = table.size();
  while (low < high) {
    std::size_t middle = (low + high) / 2;
    int result = name_compare(word, table[middle].name);
    if (result < 0)
      high = middle;
    else if (result > 0)
      low = middle + 1;
    else
      return table[middle].code;
  }
  return -1;
}

// Called just for characters in single_tokens; whatever is not a brace counts as the colon, so a
// new single character needs its own case here.
int run_single_code(char c) { return c == '{' ? RUN_OPEN : c == '}' ? RUN_CLOSE : RUN_COLON; }
int rule_single_code(char c) { return c == '{' ? RULE_OPEN : RULE_CLOSE; }

std::vector<token> tokenize(std::string_view text, const tokenizer_config& config, const std::string& file_name) {
  std::vector<token> tokens;
  try {
    line_reader lines(text);
    std::string_view line;
    while (lines.next_raw(line)) {
      // A carriage return cuts the line at the last one, wherever it stands.
      std::size_t cr = line.rfind('\r');
      if (cr != std::string_view::npos) line = line.substr(0, cr);
      std::size_t position = 0;
      while (position < line.size() && is_space(line[position])) ++position;
      for (;;) {
        if (position >= line.size() || line[position] == '#') break;  // a comment runs to the line's end
        while (position < line.size() && is_space(line[position])) ++position;
        if (position >= line.size()) continue;
        char c = line[position];
        if (config.single_tokens.find(c) != std::string_view::npos) {
          tokens.push_back({config.single_code(c), std::string(1, c), lines.line_number()});
          ++position;
          continue;
        }
        std::size_t end = line.find_first_of(config.delimiters, position);
        if (end == std::string_view::npos) end = line.size();
        std::string_view word = line.substr(position, end - position);
        // Empty when a comment follows blanks: in "a #b" the blank is skipped, '#' is itself a
        // delimiter, and end equals position. The next turn then sees '#' and leaves the line.
        if (!word.empty()) {
          if (word.size() > max_word_length)
            fatal_error("Error: word longer than 63 characters in line %d of %s", lines.line_number(),
                        file_name.c_str());
          int code = lookup(config.keywords, word);
          // Tested with >= 0 because 0 is a real keyword code. The text is kept as written for
          // keywords too, since the parser quotes it in messages.
          tokens.push_back({code >= 0 ? code : config.word_code, std::string(word), lines.line_number()});
        }
        position = end;
      }
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate space for token array");
  }
  return tokens;
}

}  // namespace

const std::vector<keyword_entry>& run_keyword_table() {
  // Built at the first call and kept until the program ends, so the reference held in
  // tokenizer_config stays valid.
  static const std::vector<keyword_entry> table = sorted({
      {"basis", RUN_BASIS}, {"sample", RUN_SAMPLE}, {"data", RUN_DATA}, {"transform", RUN_TRANSFORM},
      {"meta", RUN_META}, {"distance", RUN_DISTANCE}, {"report", RUN_REPORT}, {"name", RUN_NAME},
      {"closest", RUN_CLOSEST}, {"verbose", RUN_VERBOSE},
  });
  return table;
}

const std::vector<keyword_entry>& rule_keyword_table() {
  // Long and short spellings share a code, so a parser sees a single operation for "sub" and
  // "subtract".
  static const std::vector<keyword_entry> table = sorted({
      {"new", RULE_NEW}, {"add", RULE_ADD}, {"subtract", RULE_SUBTRACT}, {"sub", RULE_SUBTRACT},
      {"multiply", RULE_MULTIPLY}, {"mul", RULE_MULTIPLY}, {"divide", RULE_DIVIDE}, {"div", RULE_DIVIDE},
      {"ignore", RULE_IGNORE}, {"all", RULE_ALL}, {"by", RULE_BY}, {"keep", RULE_KEEP},
  });
  return table;
}

std::vector<token> tokenize_run_description(std::string_view text, const std::string& file_name) {
  return tokenize(text, {" \t{#:}", "{}:", run_single_code, run_keyword_table(), RUN_WORD}, file_name);
}

std::vector<token> tokenize_rule_file(std::string_view text, const std::string& path) {
  // Here ':' is no delimiter: "a:b" is one word in a rule file but three tokens in a run
  // description.
  return tokenize(text, {" \t{#}", "{}", rule_single_code, rule_keyword_table(), RULE_WORD}, path);
}

}  // namespace turvek
