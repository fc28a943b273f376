/*
 * Checks how parse_rule_text turns the text of a rule file into the four lists of a rule_set: new
 * variables, ignored names, kept names and operations. Each list holds its statements in file
 * order, whatever stands between them. Two helpers carry the tests: parse for text that must be
 * accepted without any output, and error_of for text that must end in a fatal message. Names are
 * not looked up at this stage, which is why the indexes are still -1.
 */
#include "rules/rule_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;
using testing::output_of;

// Returns the rules through a captured variable, because output_of hands back the printed text.
// Expecting that text to be empty makes an unexpected warning fail the calling test.
rule_set parse(const std::string& text) {
  rule_set rules;
  EXPECT_EQ(output_of([&] { rules = parse_rule_text(text, "r.rules"); }), "");
  return rules;
}

// Returns the whole fatal output, line end included; the comparison in SyntaxErrors therefore adds
// "\n" to each message.
std::string error_of(const std::string& text) {
  return fatal_output_of([&] { parse_rule_text(text, "r.rules"); });
}

TEST(RuleFile, EachStatementInFileOrder) {
  // The text packs several edge cases together. Braces end a word without a blank before them, #
  // does so too (x:y#a gives x:y), a colon is an ordinary character of a name, and a statement may
  // run over several lines or share one with others.
  rule_set rules = parse(
      "# sums of the warm-water taxa\n"
      "new warm_sum{add G._ruber add G._sacculifer\n"
      "  add G._ruber}\n"
      "new empty {}  ignore N._pachyderma_(d)\n"
      "new x:y#a comment after the name\n"
      "{ }\n"
      "divide by sum multiply 100 ignore sum\n");
  ASSERT_EQ(rules.create_list.size(), 3u);
  const new_variable& warm = rules.create_list[0];
  EXPECT_EQ(warm.name, "warm sum");
  ASSERT_EQ(warm.taxa.size(), 3u);
  EXPECT_EQ(warm.taxa[0].name, "G. ruber");
  EXPECT_EQ(warm.taxa[1].name, "G. sacculifer");
  // A member listed twice stays twice; the parser does not drop duplicates.
  EXPECT_EQ(warm.taxa[2].name, "G. ruber");
  // -1 stands for a name not yet matched to a column. The matching is done when the working
  // variables are built.
  for (const taxon_ref& member : warm.taxa) EXPECT_EQ(member.index, -1);
  EXPECT_EQ(rules.create_list[1].name, "empty");
  EXPECT_TRUE(rules.create_list[1].taxa.empty());
  EXPECT_EQ(rules.create_list[2].name, "x:y");

  ASSERT_EQ(rules.ignore_list.size(), 2u);
  EXPECT_EQ(rules.ignore_list[0].name, "N. pachyderma (d)");
  EXPECT_EQ(rules.ignore_list[0].index, -1);
  EXPECT_EQ(rules.ignore_list[1].name, "sum");  // statistic words may name variables

  ASSERT_EQ(rules.operation_list.size(), 2u);
  EXPECT_EQ(rules.operation_list[0].op, rule_operator::divide);
  EXPECT_EQ(rules.operation_list[0].statistic, STAT_SUM);
  // An operation by a statistic leaves value at 0; value carries a number when the statistic is
  // STAT_NUMBER, as in the next operation.
  EXPECT_EQ(rules.operation_list[0].value, 0);
  EXPECT_EQ(rules.operation_list[1].op, rule_operator::multiply);
  EXPECT_EQ(rules.operation_list[1].statistic, STAT_NUMBER);
  EXPECT_EQ(rules.operation_list[1].value, 100);
}

// keep, abbreviated to k, ke or kee in any case, names a raw variable as
// ignore does; its list is the fourth.
TEST(RuleFile, KeepStatementsInFileOrder) {
  // Five keep statements in four spellings, with one ignore between them that must land in its own
  // list. G._ruber comes first and last to show that duplicates are held.
  rule_set rules = parse("keep G._ruber KEEP O.univ\nk sum Kee x:y ignore z ke G._ruber");
  ASSERT_EQ(rules.keep_list.size(), 5u);
  const char* names[] = {"G. ruber", "O.univ", "sum", "x:y", "G. ruber"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rules.keep_list[i].name, names[i]);
    EXPECT_EQ(rules.keep_list[i].index, -1);
  }
  ASSERT_EQ(rules.ignore_list.size(), 1u);
  // A keep statement by itself makes the rule set non-empty.
  EXPECT_FALSE(parse("keep x").empty());
}

TEST(RuleFile, BlanksAndCommentsGiveNoRules) {
  EXPECT_TRUE(parse("").empty());
  EXPECT_TRUE(parse("\n   \t\n# divide by sum\n  # new x { add y }\n").empty());
}

// The words "all" and "by" are optional and, like operators and statistics, may be shortened and
// written in any case. "Div A By Mean" reads as divide, all, by, mean, and "di b SUM" as divide,
// by, sum.
TEST(RuleFile, OperationForms) {
  constexpr rule_operator A = rule_operator::add, S = rule_operator::subtract, M = rule_operator::multiply,
                          D = rule_operator::divide;
  struct {
    const char* text;
    rule_operator op;
    int statistic;
    double value;
  } cases[] = {
      {"divide all by sum", D, STAT_SUM, 0}, {"divide by sum", D, STAT_SUM, 0},
      {"divide all sum", D, STAT_SUM, 0},    {"divide sum", D, STAT_SUM, 0},
      {"DIVIDE BY SUM", D, STAT_SUM, 0},     {"Div A By Mean", D, STAT_MEAN, 0},
      {"di b SUM", D, STAT_SUM, 0},          {"sub me", S, STAT_MEAN, 0},
      {"subtract by sd", S, STAT_SDEV, 0},   {"MUL SS", M, STAT_SSQ, 0},
      {"mult c", M, STAT_COUNT, 0},          {"ad V", A, STAT_VAR, 0},
      {"add by COUNT", A, STAT_COUNT, 0},    {"multiply by 1e2", M, STAT_NUMBER, 100},
      {"divide by -0.5", D, STAT_NUMBER, -0.5}, {"add 1e-3", A, STAT_NUMBER, 0.001},
      {"sub +.25e1", S, STAT_NUMBER, 2.5},
  };
  for (const auto& c : cases) {
    rule_set rules = parse(c.text);
    ASSERT_EQ(rules.operation_list.size(), 1u) << c.text;
    EXPECT_EQ(rules.operation_list[0].op, c.op) << c.text;
    EXPECT_EQ(rules.operation_list[0].statistic, c.statistic) << c.text;
    // Compared exactly: the numbers are expected to come out as the same doubles the compiler
    // makes of the literals, for example +.25e1 as 2.5.
    EXPECT_EQ(rules.operation_list[0].value, c.value) << c.text;
  }
}

TEST(RuleFile, SyntaxErrors) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"divide by x5", "Error: expected number, got \"x5\" in line 1 of r.rules"},
      {"add 5x", "Error: expected number, got \"5x\" in line 1 of r.rules"},
      {"multiply by 0,5", "Error: expected number, got \"0,5\" in line 1 of r.rules"},
      // Numbers strtod reads that would make every value infinite, 0 or not a number.
      {"divide by 1e400", "Error: expected number, got \"1e400\" in line 1 of r.rules"},
      {"multiply by inf", "Error: expected number, got \"inf\" in line 1 of r.rules"},
      {"add nan", "Error: expected number, got \"nan\" in line 1 of r.rules"},
      {"divide by 0x10", "Error: expected number, got \"0x10\" in line 1 of r.rules"},
      {"multiply by 1e-400", "Error: expected number, got \"1e-400\" in line 1 of r.rules"},
      {"\ndivide 1e", "Error: expected number, got \"1e\" in line 2 of r.rules"},
      {"divide\nby sums", "Error: expected number, got \"sums\" in line 2 of r.rules"},
      {"divide by all sum", "Error: unexpected \"all\" in line 1 of r.rules"},
      // s, su, m, d and a are keywords before they could be statistics.
      {"divide by s", "Error: unexpected \"s\" in line 1 of r.rules"},
      {"multiply by m", "Error: unexpected \"m\" in line 1 of r.rules"},
      {"add {", "Error: unexpected \"{\" in line 1 of r.rules"},
      {"divide by sum 100", "Error: unexpected \"100\" in line 1 of r.rules"},
      {"\n\nBy sum", "Error: unexpected \"By\" in line 3 of r.rules"},
      {"}", "Error: unexpected \"}\" in line 1 of r.rules"},
      {"mean", "Error: unexpected \"mean\" in line 1 of r.rules"},
      {"new x {\n add a1\n bb }", "Error: unexpected \"bb\" in line 3 of r.rules"},
      {"new x { ignore y }", "Error: unexpected \"ignore\" in line 1 of r.rules"},
      {"new\nNEW { }", "Error: expected new variable name, got \"NEW\" in line 2 of rule file r.rules"},
      {"new {", "Error: expected new variable name, got \"{\" in line 1 of rule file r.rules"},
      {"new x add y", "Error: expected '{', got \"add\" on line 1 of r.rules"},
      {"new x\n\n}", "Error: expected '{', got \"}\" on line 3 of r.rules"},
      {"new x { add Sub }", "Error: expected variable name, got \"Sub\" in line 1 of r.rules"},
      {"new x { add }", "Error: expected variable name, got \"}\" in line 1 of r.rules"},
      {"ignore\n I", "Error: expected variable name, got \"I\" in line 2 of r.rules"},
      {"keep\n K", "Error: expected variable name, got \"K\" in line 2 of r.rules"},
      {"ignore kee", "Error: expected variable name, got \"kee\" in line 1 of r.rules"},
      {"keep {", "Error: expected variable name, got \"{\" in line 1 of r.rules"},
      {"new x { add k }", "Error: expected variable name, got \"k\" in line 1 of r.rules"},
      {"new x { keep y }", "Error: unexpected \"keep\" in line 1 of r.rules"},
      {"divide by ke", "Error: unexpected \"ke\" in line 1 of r.rules"},
      {"keep", "Error: unexpected end of rule file"},
      {"divide", "Error: unexpected end of rule file"},
      {"divide all", "Error: unexpected end of rule file"},
      {"divide by", "Error: unexpected end of rule file"},
      {"ignore", "Error: unexpected end of rule file"},
      {"new", "Error: unexpected end of rule file"},
      {"new x", "Error: unexpected end of rule file"},
      {"new x {", "Error: unexpected end of rule file"},
      {"new x { add", "Error: unexpected end of rule file"},
      {"new x { add a1", "Error: unexpected end of rule file"},
  };
  // The wording differs between messages ("in line", "on line", "of rule file"), and the
  // comparison is exact, so these differences are fixed as well.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), std::string(c.message) + "\n") << c.text;
}

}  // namespace
}  // namespace turvek
