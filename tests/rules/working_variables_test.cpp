/*
 * Checks build_working_variables, which turns the raw columns of a data base and a rule set into
 * sorted variable names with one value per name in each sample. Most tests go through build, which
 * parses the rule text, runs the function and returns what it printed; build_error does the same
 * for rules that must be refused. The steps show in the results: members of new variables are
 * matched and summed, ignored or unkept columns drop out, and operations change the values that
 * are present. Warnings and the verbose summary are compared as complete text, so their order
 * counts too.
 */
#include "rules/working_variables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;
using testing::output_of;

// Short name that keeps the value tables below readable; it marks a missing value in input and
// expected rows alike.
constexpr double m = missing_value;

// Each row needs one value per name, in the order of the names, as nothing here checks the
// lengths. The two paths are fixed because the expected messages quote core.txt and core.rules,
// and the samples are named "1", "2" and so on.
data_base make_base(std::vector<std::string> names, std::vector<std::vector<double>> rows) {
  data_base base;
  base.data_path = "core.txt";
  base.transform_path = "core.rules";
  base.raw_variable_names = std::move(names);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    sample s;
    s.name = std::to_string(i + 1);
    // The rows were taken by value, so each can be moved into its sample.
    s.raw_values = std::move(rows[i]);
    base.samples.push_back(std::move(s));
  }
  return base;
}

rule_set rules_of(const std::string& text) { return parse_rule_text(text, "core.rules"); }

// Builds the working variables and returns what was printed.
std::string build(data_base& base, const std::string& rule_text, bool verbose = false) {
  rule_set rules = rules_of(rule_text);
  std::string printed = output_of([&] { build_working_variables(base, rules, verbose); });
  // The build takes the rules by reference and must leave all their lists empty. Checking it here
  // covers every test that goes through build.
  EXPECT_TRUE(rules.empty());
  return printed;
}

// The state of the rules is not checked here, since the build ends at the fatal message.
std::string build_error(data_base& base, const std::string& rule_text) {
  rule_set rules = rules_of(rule_text);
  return fatal_output_of([&] { build_working_variables(base, rules, false); });
}

// In byte order capitals come before small letters, and a blank before digits before letters,
// which gives A, B, "a b", a1, ab, b. The values move with their names: A was the sixth column, so
// its 6 comes first.
TEST(WorkingVariables, WithoutRulesTheRawVariablesSortedByteWise) {
  data_base base = make_base({"b", "B", "a1", "ab", "a b", "A"}, {{1, 2, 3, 4, 5, 6}, {m, 0, m, 7, 8, 9}});
  // Verbose is on, yet nothing is printed: an empty rule set has no summary.
  EXPECT_EQ(build(base, "", true), "");
  EXPECT_EQ(base.variable_names, (std::vector<std::string>{"A", "B", "a b", "a1", "ab", "b"}));
  EXPECT_EQ(base.samples[0].values, (std::vector<double>{6, 2, 5, 3, 4, 1}));
  EXPECT_EQ(base.samples[1].values, (std::vector<double>{9, 0, 8, m, 7, m}));
  // The raw values are gone after the build, so it cannot be run a second time on the same data
  // base to get the same result.
  for (const sample& s : base.samples) EXPECT_TRUE(s.raw_values.empty());
  EXPECT_EQ(base.raw_variable_names.size(), 6u);  // the raw names stay
}

TEST(WorkingVariables, EqualNamesKeepColumnThenCreateOrder) {
  data_base base = make_base({"z", "p", "q", "p"}, {{1, 2, 3, 4}});
  build(base, "new j { add p } new j { add q add z }");
  // The first j is the first p column, 2. The second is q + z = 3 + 1 = 4. The two p columns
  // follow with 2 and 4 in their column order, so sorting must keep the order of equal names.
  EXPECT_EQ(base.variable_names, (std::vector<std::string>{"j", "j", "p", "p", "q", "z"}));
  // Each new statement sums its own members; the first p column matches.
  EXPECT_EQ(base.samples[0].values, (std::vector<double>{2, 4, 2, 4, 3, 1}));
}

// A missing member is skipped, and the sum is missing only when no member has a value. In the
// second sample "r and p" is 4 from r alone, while pq is missing because p and q both are. A
// variable with no members, or with none that exists, is missing in every sample.
TEST(WorkingVariables, NewVariablesSumTheirPresentMembers) {
  data_base base = make_base({"p", "q", "r"}, {{1, 2, 4}, {m, m, 4}, {m, 5, m}});
  std::string printed = build(base,
                              "new pq { add p add q }\n"
                              "new twice { add p add p }\n"
                              "new none { }\n"
                              "new lost { add x }\n"
                              "new r_and_p { add r add p }\n"
                              "ignore p ignore r");
  EXPECT_EQ(printed, "Warning: new variable \"lost\" refers to old variable \"x\" which does not occur in data file core.txt\n");
  // The ignored p and r vanish while the new variables carry them.
  EXPECT_EQ(base.variable_names, (std::vector<std::string>{"lost", "none", "pq", "q", "r and p", "twice"}));
  // With p = 1, q = 2 and r = 4: pq is 3, "r and p" is 5, and twice is 2 because p is listed two
  // times and counted two times.
  EXPECT_EQ(base.samples[0].values, (std::vector<double>{m, m, 3, 2, 5, 2}));
  EXPECT_EQ(base.samples[1].values, (std::vector<double>{m, m, m, m, 4, m}));
  EXPECT_EQ(base.samples[2].values, (std::vector<double>{m, m, 5, 5, m, m}));
}

// The refusals fix the order of the checks for a new name: first against the raw names, then
// against the ignore list, then against the keep list. The position of the statements does not
// matter, as "new x { } ignore x" fails like the reverse order would.
TEST(WorkingVariables, RefusedNewVariables) {
  struct {
    const char* rules;
    const char* output;
  } cases[] = {
      {"new gb { add ga }", "Error: new variable \"gb\" already exists in data file core.txt\n"},
      // The raw name check comes first, also for an ignored raw variable.
      {"ignore gb new gb { }", "Error: new variable \"gb\" already exists in data file core.txt\n"},
      {"new x { } ignore x", "Error: You asked to create AND ignore new variable \"x\" in rule file core.rules\n"},
      {"keep x new x { }", "Error: You asked to create AND keep new variable \"x\" in rule file core.rules\n"},
      // The ignore check comes before the keep check.
      {"keep x ignore x new x { }", "Error: You asked to create AND ignore new variable \"x\" in rule file core.rules\n"},
      {"keep gb new gb { }", "Error: new variable \"gb\" already exists in data file core.txt\n"},
      // Member warnings of earlier statements come out before the refusal.
      {"new y { add u } new ga { add v }",
       "Warning: new variable \"y\" refers to old variable \"u\" which does not occur in data file core.txt\n"
       "Error: new variable \"ga\" already exists in data file core.txt\n"},
  };
  for (const auto& c : cases) {
    // A fresh data base for each case, so that no case sees what an earlier one did to it.
    data_base base = make_base({"ga", "gb"}, {{1, 2}});
    EXPECT_EQ(build_error(base, c.rules), c.output) << c.rules;
  }
}

// With verbose on, the summary comes after the warnings about members and before those about
// ignored names. It shows the index each name was matched to, or -1 for none. G ruber stands in
// columns 0 and 2: as a member it shows the first, 0, as an ignored name the last, 2.
TEST(WorkingVariables, SummaryBetweenMemberAndIgnoreWarnings) {
  data_base base = make_base({"G ruber", "O univ", "G ruber", "N pach"}, {{1, 2, 3, 4}});
  // The last line uses short operators and optional words to show that the summary prints one
  // uniform form, such as "div by sum" for "d all by sum". Numbers are printed with six decimals,
  // so 1e-7 appears as 0.000000.
  const std::string rules =
      "new warm { add G_ruber add nothing add N_pach }\n"
      "new empty { }\n"
      "ignore G_ruber ignore gone ignore G_ruber\n"
      "add by count sub all mean mul 100 div by sdev divide ssq d all by sum multiply var add 1e-7";
  EXPECT_EQ(build(base, rules, true),
            "Warning: new variable \"warm\" refers to old variable \"nothing\" which does not occur in data file core.txt\n"
            "Summary of rules read from core.rules\n"
            "  New variables to be created:\n"
            "    name: \"warm\"\n"
            "      add   0, \"G ruber\"\n"
            "      add  -1, \"nothing\"\n"
            "      add   3, \"N pach\"\n"
            "    name: \"empty\"\n"
            "  Existing taxa to be ignored:\n"
            "    ignore   2, \"G ruber\"\n"
            "    ignore  -1, \"gone\"\n"
            "    ignore   2, \"G ruber\"\n"
            "  Operations to be performed on each sample:\n"
            "    add by count\n"
            "    sub by mean\n"
            "    mul by 100.000000\n"
            "    div by sdev\n"
            "    div by ssq\n"
            "    div by sum\n"
            "    mul by var\n"
            "    add by 0.000000\n"
            "Warning: rule file core.rules says to ignore \"gone\", which isn't in core.txt\n");
  // Both G ruber columns are gone although the summary names just index 2: ignoring works by name.
  // "empty" stays, as a variable without members is still a variable.
  EXPECT_EQ(base.variable_names, (std::vector<std::string>{"N pach", "O univ", "empty", "warm"}));

  // Without verbose only the warnings remain; each list alone heads its part.
  data_base quiet = make_base({"a"}, {{1}});
  EXPECT_EQ(build(quiet, "ignore x"), "Warning: rule file core.rules says to ignore \"x\", which isn't in core.txt\n");
  data_base operations_only = make_base({"a"}, {{1}});
  EXPECT_EQ(build(operations_only, "mul 2", true),
            "Summary of rules read from core.rules\n"
            "  Operations to be performed on each sample:\n"
            "    mul by 2.000000\n");
}

// With a keep list every raw variable it does not name is left out, without
// an ignore row or a warning; new variables may still sum any of them.
TEST(WorkingVariables, KeepListLeavesOutEveryOtherRawVariable) {
  data_base base = make_base({"p", "q r", "c", "q r", "t"}, {{1, 2, 3, 4, 5}, {m, 6, 7, 8, m}});
  const std::string rules =
      "keep q_r keep c new p_t { add p add t }\n"
      "keep gone ignore c ignore nothing keep q_r keep also_gone";
  // The repeated q r gets a line for each statement, with index 3, the later of its two columns.
  // Warnings about ignored names precede those about kept names.
  EXPECT_EQ(build(base, rules, true),
            "Summary of rules read from core.rules\n"
            "  New variables to be created:\n"
            "    name: \"p t\"\n"
            "      add   0, \"p\"\n"
            "      add   4, \"t\"\n"
            "  Existing taxa to be ignored:\n"
            "    ignore   2, \"c\"\n"
            "    ignore  -1, \"nothing\"\n"
            "  Existing taxa to be kept:\n"
            "    keep   3, \"q r\"\n"
            "    keep   2, \"c\"\n"
            "    keep  -1, \"gone\"\n"
            "    keep   3, \"q r\"\n"
            "    keep  -1, \"also gone\"\n"
            "Warning: rule file core.rules says to ignore \"nothing\", which isn't in core.txt\n"
            "Warning: rule file core.rules says to keep \"gone\", which isn't in core.txt\n"
            "Warning: rule file core.rules says to keep \"also gone\", which isn't in core.txt\n");
  // c is kept and ignored: ignored. Both q r columns are kept.
  EXPECT_EQ(base.variable_names, (std::vector<std::string>{"p t", "q r", "q r"}));
  // "p t" is 1 + 5 = 6, and the two q r columns keep their order with 2 and 4. In the second
  // sample p and t are both missing, so their sum is too.
  EXPECT_EQ(base.samples[0].values, (std::vector<double>{6, 2, 4}));
  EXPECT_EQ(base.samples[1].values, (std::vector<double>{m, 6, 8}));

  // A keep list alone heads the summary; without verbose only the warnings
  // remain, and a keep list that names no raw variable leaves none.
  data_base kept = make_base({"x", "y"}, {{1, 2}});
  EXPECT_EQ(build(kept, "keep x", true),
            "Summary of rules read from core.rules\n"
            "  Existing taxa to be kept:\n"
            "    keep   0, \"x\"\n");
  EXPECT_EQ(kept.variable_names, (std::vector<std::string>{"x"}));
  data_base none_kept = make_base({"x", "y"}, {{1, 2}});
  // Names are compared with regard to case, so X does not match x and both columns are dropped.
  EXPECT_EQ(build(none_kept, "keep X"), "Warning: rule file core.rules says to keep \"X\", which isn't in core.txt\n");
  EXPECT_TRUE(none_kept.variable_names.empty());
}

// The sum is taken over the present values of each sample by itself: 3 + 1.5 + 0.25 = 4.75 in the
// first and 7 + 11 + 13 = 31 in the second. Missing values neither count nor change.
TEST(WorkingVariables, DivideBySumGivesFractions) {
  data_base base = make_base({"a", "b", "c", "d"}, {{3, m, 1.5, 0.25}, {7, 11, m, 13}});
  build(base, "divide by sum");
  for (const sample& s : base.samples) {
    double total = 0;
    for (double v : s.values)
      if (v != m) total += v;
    // Three rounded quotients need not add up to exactly 1, hence the small tolerance.
    EXPECT_NEAR(total, 1.0, 1e-15);
  }
  EXPECT_EQ(base.samples[0].values[1], m);
  EXPECT_EQ(base.samples[1].values[2], m);
  EXPECT_DOUBLE_EQ(base.samples[0].values[0], 3 / 4.75);
}

TEST(WorkingVariables, OperationsUseTheStatisticsFromBeforeTheFirst) {
  data_base base = make_base({"a", "b", "c", "d", "e", "f", "g", "h", "i"},
                             {{2, 4, 4, 4, 5, 5, 7, 9, m}, {1, 3, m, m, m, m, m, m, m}});
  // In the first sample the eight present values sum to 40, so the mean is 5. Their squared
  // deviations sum to 32, and 32 / 8 = 4 gives the deviation 2: the divisor is n, not n - 1. The
  // value 2 thus becomes (2 - 5) / 2 = -1.5.
  build(base, "subtract mean divide by sdev");
  // Mean 5 and deviation 2 in the first sample, 2 and 1 in the second.
  EXPECT_EQ(base.samples[0].values, (std::vector<double>{-1.5, -0.5, -0.5, -0.5, 0, 0, 1, 2, m}));
  EXPECT_EQ(base.samples[1].values, (std::vector<double>{-1, 1, m, m, m, m, m, m, m}));

  data_base twice = make_base({"a", "b"}, {{1, 3}});
  build(twice, "div sum div sum mul 100");
  // Both divisions use the original sum 4: 1 / 4 / 4 * 100 = 6.25. A sum taken again after the
  // first division would be 1 and give 25.
  EXPECT_EQ(twice.samples[0].values, (std::vector<double>{6.25, 18.75}));

  data_base counted = make_base({"a", "b", "c"}, {{1, m, 3}});
  build(counted, "add by count sub var mul ssq");
  // n 2, variance 1, sum of squares 10.
  EXPECT_EQ(counted.samples[0].values, (std::vector<double>{20, m, 40}));
}

// With nothing present there are no statistics to use, and even "add 1" must not turn a missing
// value into a number.
TEST(WorkingVariables, SampleWithoutPresentValuesIsUnchanged) {
  data_base base = make_base({"a", "b"}, {{m, m}});
  build(base, "subtract mean divide by sdev add 1");
  EXPECT_EQ(base.samples[0].values, (std::vector<double>{m, m}));
}

TEST(WorkingVariables, ZeroDivisorsFollowFloatingPointArithmetic) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  data_base base = make_base({"a", "b"}, {{2, m}, {-1, 0}});
  build(base, "divide by 0");
  EXPECT_EQ(base.samples[0].values, (std::vector<double>{inf, m}));
  EXPECT_EQ(base.samples[1].values[0], -inf);
  // 0 / 0 is not a number, which equals nothing, itself included, so it needs isnan instead of
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(base.samples[1].values[1]));

  // Three times 0.1 gives a variance a little below 0 by rounding; it
  // counts as 0, so the values become infinite rather than not-a-number.
  for (const char* rules : {"divide by sdev", "divide by var"}) {
    data_base equal = make_base({"a", "b", "c"}, {{0.1, 0.1, 0.1}});
    build(equal, rules);
    EXPECT_EQ(equal.samples[0].values, (std::vector<double>{inf, inf, inf})) << rules;
  }
}

// Names are handled apart from the samples: both warnings are printed and x is created even though
// there are no columns and no samples to fill.
TEST(WorkingVariables, DataBaseWithoutSamples) {
  data_base base = make_base({}, {});
  EXPECT_EQ(build(base, "new x { add y } ignore z divide by sum"),
            "Warning: new variable \"x\" refers to old variable \"y\" which does not occur in data file core.txt\n"
            "Warning: rule file core.rules says to ignore \"z\", which isn't in core.txt\n");
  EXPECT_EQ(base.variable_names, (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace turvek
