/*
 * Feeds short texts to the run description and rule file tokenizers and checks the kind, text and
 * line number of the tokens that come back. Where a whole token list matters, describe flattens
 * it, so that one string comparison covers order and number as well. The kinds appear there as
 * plain numbers, which ties the expected strings to the values of the token codes. The last test
 * walks a token_cursor over such lists to their end.
 */
#include "rundesc/tokenizer.h"
#include "rundesc/token_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;

// Each token becomes kind:text@line and a blank, so expected strings end in a blank and no tokens
// give an empty string.
std::string describe(const std::vector<token>& tokens) {
  std::string text;
  for (const token& t : tokens) text += std::to_string(t.kind) + ":" + t.text + "@" + std::to_string(t.line) + " ";
  return text;
}

TEST(Tokenizer, KeywordTablesAreSortedOnce) {
  std::string names;
  for (const keyword_entry& row : run_keyword_table()) names += std::string(row.name) + " ";
  EXPECT_EQ(names, "basis closest data distance meta name report sample transform verbose ");
  names.clear();
  for (const keyword_entry& row : rule_keyword_table()) names += std::string(row.name) + " ";
  EXPECT_EQ(names, "add all by div divide ignore keep mul multiply new sub subtract ");
}

// A shortened word can fit several keywords, and the winner is not simply the first in the sorted
// table: "d" is data and "di" is needed for distance, but "a" is all although add sorts before it.
// A word that runs past its keyword, such as "basisx", is an ordinary word.
TEST(Tokenizer, KeywordAbbreviations) {
  struct {
    const char* word;
    int code;
  } run_cases[] = {{"d", RUN_DATA},     {"D", RUN_DATA},       {"di", RUN_DISTANCE}, {"BASIS", RUN_BASIS},
                   {"Bas", RUN_BASIS},  {"b", RUN_BASIS},      {"s", RUN_SAMPLE},    {"se", RUN_WORD},
                   {"c", RUN_CLOSEST},  {"t", RUN_TRANSFORM},  {"n", RUN_NAME},      {"na", RUN_NAME},
                   {"me", RUN_META},    {"sp", RUN_WORD},      {"ta", RUN_WORD},     {"nap", RUN_WORD},
                   {"basisx", RUN_WORD}};
  for (const auto& c : run_cases) EXPECT_EQ(tokenize_run_description(c.word, "f").at(0).kind, c.code) << c.word;
  struct {
    const char* word;
    int code;
  } rule_cases[] = {{"a", RULE_ALL},      {"ad", RULE_ADD},      {"s", RULE_SUBTRACT}, {"su", RULE_SUBTRACT},
                    {"m", RULE_MULTIPLY}, {"d", RULE_DIVIDE},    {"I", RULE_IGNORE},   {"By", RULE_BY},
                    {"NEW", RULE_NEW},    {"Al", RULE_ALL},      {"sum", RULE_WORD},   {"mean", RULE_WORD},
                    {"k", RULE_KEEP},     {"Ke", RULE_KEEP},     {"KEE", RULE_KEEP},   {"keep", RULE_KEEP},
                    {"keeps", RULE_WORD}, {"kx", RULE_WORD}};
  for (const auto& c : rule_cases) EXPECT_EQ(tokenize_rule_file(c.word, "r").at(0).kind, c.code) << c.word;
}

TEST(Tokenizer, RunDescriptionWithoutBlanks) {
  EXPECT_EQ(describe(tokenize_run_description("basis{data a.txt:tab}", "f")),
            "0:basis@1 10:{@1 2:data@1 13:a.txt@1 12::@1 13:tab@1 11:}@1 ");
  EXPECT_EQ(describe(tokenize_run_description("BAS", "f")), "0:BAS@1 ");
}

TEST(Tokenizer, RuleFileColonIsPartOfAWord) {
  // Kind 10 is an opening brace in a run description but a word here, so a kind means something
  // only together with its tokenizer.
  EXPECT_EQ(describe(tokenize_rule_file("x:y new{add bb}", "r")), "10:x:y@1 0:new@1 8:{@1 1:add@1 10:bb@1 9:}@1 ");
}

TEST(Tokenizer, CommentsAndBlankLines) {
  EXPECT_TRUE(tokenize_run_description("", "f").empty());
  EXPECT_TRUE(tokenize_run_description("\n  \n# only a remark\n\t\n", "f").empty());
  EXPECT_EQ(describe(tokenize_run_description("data#comment", "f")), "2:data@1 ");
  EXPECT_EQ(describe(tokenize_run_description("# x\n  verbose # y\nverbose", "f")), "9:verbose@2 9:verbose@3 ");
}

TEST(Tokenizer, CarriageReturnCutsAtTheLastOne) {
  EXPECT_EQ(describe(tokenize_run_description("data a.txt\rx\n", "f")), "2:data@1 13:a.txt@1 ");
  EXPECT_EQ(describe(tokenize_run_description("verbose\r\nverbose\r\n", "f")), "9:verbose@1 9:verbose@2 ");
}

TEST(Tokenizer, LongLinesAreReadWhole) {
  std::string line(300, ' ');
  line += "verbose\nverbose";
  EXPECT_EQ(describe(tokenize_run_description(line, "f")), "9:verbose@1 9:verbose@2 ");
}

TEST(Tokenizer, OtherWhiteSpaceBelongsToAWord) {
  // A vertical tab before a word is skipped, but one inside a word does not end it.
  EXPECT_EQ(describe(tokenize_run_description("\va\vb x", "f")), "13:a\vb@1 13:x@1 ");
}

TEST(Tokenizer, WordsLongerThan63CharactersAreRefused) {
  std::string word63(63, 'x');
  EXPECT_EQ(tokenize_run_description(word63, "f").at(0).text, word63);
  EXPECT_EQ(fatal_output_of([] { tokenize_run_description("\n\n" + std::string(64, 'x'), "run.txt"); }),
            "Error: word longer than 63 characters in line 3 of run.txt\n");
  EXPECT_EQ(fatal_output_of([] { tokenize_rule_file(std::string(64, 'y'), "r.rules"); }),
            "Error: word longer than 63 characters in line 1 of r.rules\n");
}

TEST(TokenCursor, AdvanceStopsAtTheEndWithItsOwnMessage) {
  token_cursor cursor(tokenize_run_description("a b", "f"), "Error: unexpected end of run description file");
  cursor.advance();
  EXPECT_EQ(cursor.current().text, "b");
  EXPECT_EQ(fatal_output_of([&] { cursor.advance(); }), "Error: unexpected end of run description file\n");
  // advance refuses to leave the last token, while step moves past it and makes at_end true.
  cursor.step();
  EXPECT_TRUE(cursor.at_end());
  token_cursor rules(tokenize_rule_file("x", "r"), "Error: unexpected end of rule file");
  EXPECT_EQ(fatal_output_of([&] { rules.advance(); }), "Error: unexpected end of rule file\n");
}

}  // namespace
}  // namespace turvek
