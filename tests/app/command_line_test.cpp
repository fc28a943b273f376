/*
 * Pins what parse_command_line makes of an argument list and the exact text with which a bad one
 * ends the run. Good input goes through the parse helper and is checked on the fields of the
 * returned command_line. Bad input runs inside fatal_output_of, whose text is compared whole; most
 * such cases sit in tables walked by a loop. The tests share no state. The last two leave the
 * parser and check path_form and the size of usage_text.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;

// The vector parameter lets a test pass a braced list of literals, {} being the empty command
// line. The first element is already an argument, not the program's name.
command_line parse(std::vector<std::string> arguments) { return parse_command_line(arguments); }

TEST(CommandLine, NoArgumentMeansTheBanner) { EXPECT_TRUE(parse({}).banner); }

TEST(CommandLine, OptionsAndPaths) {
  // An argument that begins with -search or -nosearch counts as an option whatever follows, so
  // path stays unset.
  EXPECT_FALSE(parse({"-search"}).path);
  EXPECT_FALSE(parse({"-nosearch"}).path);
  EXPECT_FALSE(parse({"-searchXYZ", "-nosearchable"}).path);
  EXPECT_EQ(parse({"-nosea"}).path, "-nosea");  // shorter than 7 characters: a path
  EXPECT_EQ(parse({"-s"}).path, "-s");
  // Of several paths the last one wins.
  EXPECT_EQ(parse({"a.run", "b.run"}).path, "b.run");
  EXPECT_EQ(parse({"--threads", "4", "x.run"}).threads, 4);
  EXPECT_EQ(parse({"--threads=1024"}).threads, 1024);
  EXPECT_FALSE(parse({"--threads=8"}).path);
  EXPECT_TRUE(parse({"--progress", "x.run"}).progress);
  EXPECT_EQ(parse({"--progress", "x.run"}).path, "x.run");
  EXPECT_FALSE(parse({"x.run"}).progress);
  EXPECT_TRUE(parse({"--quiet", "x.run"}).quiet);
  // Digits are read as decimal, and the limit applies to the value, not to the length: 01024 is
  // 1024, where octal would give 532.
  EXPECT_EQ(parse({"--threads", "007"}).threads, 7);  // leading zeros
  EXPECT_EQ(parse({"--threads", "01024"}).threads, 1024);
  EXPECT_EQ(parse({"--threads=00005"}).threads, 5);
}

// Arguments are judged from left to right and the first fault ends the run, so --threads 0 and
// --foo give a different message in each order. Names must match whole: --plotting is not taken
// for --plot.
TEST(CommandLine, UnknownOptionsEndTheRunFirstFaultFirst) {
  struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--recontruct", "out.txt", "run.txt"}, "Error: unknown option \"--recontruct\"\n"},
      {{"--foo"}, "Error: unknown option \"--foo\"\n"},
      {{"--"}, "Error: unknown option \"--\"\n"},
      {{"--plotting"}, "Error: unknown option \"--plotting\"\n"},
      {{"--progress=1"}, "Error: unknown option \"--progress=1\"\n"},  // a flag takes no value
      {{"--quiet=yes"}, "Error: unknown option \"--quiet=yes\"\n"},
      {{"--threads", "0", "--foo"}, "Error: invalid thread count \"0\"\n"},
      {{"--foo", "--threads", "0"}, "Error: unknown option \"--foo\"\n"},
      {{"x.run", "--quantile"}, "Error: invalid quantile \"\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal_output_of([&] { parse(c.arguments); }), c.message);
  // A value option's value is the next argument, whatever it is, but for
  // a file an option there is a name left out.
  EXPECT_EQ(parse({"--axis", "--foo"}).axis, "--foo");
  EXPECT_EQ(fatal_output_of([&] { parse({"--reconstruct", "--foo"}); }),
            "Error: missing file name for --reconstruct: the next argument is the option --foo\n");
  EXPECT_TRUE(parse({"--foo", "--help"}).help);
}

TEST(CommandLine, HelpAndVersionWinAnywhere) {
  // The bad thread count stands before --help and still does not end the run, as it would on its
  // own.
  EXPECT_TRUE(parse({"x.run", "--threads=abc", "--help"}).help);
  EXPECT_TRUE(parse({"--version", "--help"}).version);
  EXPECT_FALSE(parse({"-help"}).help);
}

// A count is digits only, from 1 to 1024, so +4 is refused although its value is in range. The
// twenty nines are too large for 64 bits; the message quotes the text as typed, never a wrapped
// number.
TEST(CommandLine, InvalidThreadCounts) {
  struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--threads"}, "Error: invalid thread count \"\"\n"},
      {{"--threads", "0"}, "Error: invalid thread count \"0\"\n"},
      {{"--threads=1025"}, "Error: invalid thread count \"1025\"\n"},
      {{"--threads=+4"}, "Error: invalid thread count \"+4\"\n"},
      {{"--threads", "-search"}, "Error: invalid thread count \"-search\"\n"},
      {{"--threads=99999999999999999999"}, "Error: invalid thread count \"99999999999999999999\"\n"},
      {{"--threads="}, "Error: invalid thread count \"\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal_output_of([&] { parse(c.arguments); }), c.message);
}

TEST(CommandLine, OutputsAndQuantile) {
  command_line options = parse({"--reconstruct", "r.txt", "--evaluate=e.txt", "--plot", "p.svg", "--quantile=0.1",
                                "x.run"});
  EXPECT_EQ(options.reconstruct_path, "r.txt");
  EXPECT_EQ(options.evaluate_path, "e.txt");
  EXPECT_EQ(options.plot_path, "p.svg");
  EXPECT_EQ(options.quantile, 0.1);
  EXPECT_EQ(options.path, "x.run");
  options = parse({"x.run"});
  EXPECT_FALSE(options.reconstruct_path || options.evaluate_path || options.plot_path);
  EXPECT_EQ(options.quantile, 0.05);
  // Both ends of the range from 0 to 1 belong to it.
  EXPECT_EQ(parse({"--quantile", "1"}).quantile, 1);
  EXPECT_EQ(parse({"--quantile", "0"}).quantile, 0);
  EXPECT_EQ(parse({"--plot", "-search"}).plot_path, "-search");  // the value is the next argument
  EXPECT_EQ(parse({"--plot=--threads"}).plot_path, "--threads");
}

// nan is neither below 0 nor above 1, so a range check made of those two comparisons alone would
// let it pass. The 5% row shows that the whole text must be a number, not just its start.
TEST(CommandLine, InvalidOutputsAndQuantiles) {
  struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--reconstruct"}, "Error: missing file name for --reconstruct\n"},
      {{"--evaluate="}, "Error: missing file name for --evaluate\n"},
      {{"--plot", ""}, "Error: missing file name for --plot\n"},
      // The name left out before the next option; after "=" it is a name.
      {{"--evaluate", "--threads", "8", "run.txt"},
       "Error: missing file name for --evaluate: the next argument is the option --threads\n"},
      {{"--reconstruct", "--quiet"}, "Error: missing file name for --reconstruct: the next argument is the option --quiet\n"},
      {{"--quantile"}, "Error: invalid quantile \"\"\n"},
      {{"--quantile=1.5"}, "Error: invalid quantile \"1.5\"\n"},
      {{"--quantile", "-0.1"}, "Error: invalid quantile \"-0.1\"\n"},
      {{"--quantile", "nan"}, "Error: invalid quantile \"nan\"\n"},
      {{"--quantile", "5%"}, "Error: invalid quantile \"5%\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal_output_of([&] { parse(c.arguments); }), c.message);
}

TEST(CommandLine, CrossValidationAnalogsBootstrapAndAxis) {
  command_line options = parse({"x.run"});
  EXPECT_FALSE(options.cv || options.coordinates || options.kmax || options.axis);
  EXPECT_EQ(options.k.how, analog_choice::rule::closest);
  EXPECT_EQ(options.bootstrap, 0u);
  EXPECT_EQ(options.seed, 1u);

  // Two values sit at their limits: 1000000 is the largest bootstrap count taken, and
  // 18446744073709551615 the largest 64-bit unsigned number.
  options = parse({"--cv", "hblock:250.5", "--coordinates=Lat_N,Lon_E", "--k", "007", "--kmax=12", "--bootstrap",
                   "1000000", "--seed", "18446744073709551615", "--axis", "Depth_cm", "x.run"});
  // ASSERT, not EXPECT: the lines below dereference the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(options.cv);
  EXPECT_EQ(options.cv->kind, cross_validation::scheme::h_block);
  EXPECT_EQ(options.cv->kilometres, 250.5);
  EXPECT_EQ(options.cv->text, "hblock:250.5");
  ASSERT_TRUE(options.coordinates);
  EXPECT_EQ(options.coordinates->latitude, "Lat_N");
  EXPECT_EQ(options.coordinates->longitude, "Lon_E");
  EXPECT_EQ(options.k.how, analog_choice::rule::number);
  EXPECT_EQ(options.k.number, 7u);
  EXPECT_EQ(options.kmax, 12u);
  EXPECT_EQ(options.bootstrap, 1000000u);
  EXPECT_EQ(options.seed, 18446744073709551615u);
  EXPECT_EQ(options.axis, "Depth_cm");

  EXPECT_EQ(parse({"--k=best"}).k.how, analog_choice::rule::best);
  EXPECT_EQ(parse({"--cv", "loo"}).cv->kind, cross_validation::scheme::leave_one_out);
  EXPECT_EQ(parse({"--cv", "hblock:0"}).cv->kilometres, 0);
  options = parse({"--cv", "group:Site name"});
  EXPECT_EQ(options.cv->kind, cross_validation::scheme::group);
  EXPECT_EQ(options.cv->meta_name, "Site name");
  EXPECT_EQ(parse({"--seed=0"}).seed, 0u);
  // A number too large is lowered to 2147483647, the largest 32-bit signed value, instead of being
  // refused as a thread count would be.
  EXPECT_EQ(parse({"--k", "99999999999999"}).k.number, 2147483647u);  // cut later, with a warning
}

// Keywords are case-sensitive, so LOO and Best fail. Numbers must fill the whole value, which
// rules out 10km, 1e3 and 0x10. Coordinates are exactly two names, and best belongs to --k, not to
// --kmax. The seed 18446744073709551616 is one more than 64 bits can hold.
TEST(CommandLine, InvalidCrossValidationAnalogsBootstrapAndSeed) {
  struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--cv", "LOO"}, "Error: invalid cross-validation \"LOO\"\n"},
      {{"--cv", "hblock"}, "Error: invalid cross-validation \"hblock\"\n"},
      {{"--cv", "hblock:-1"}, "Error: invalid cross-validation \"hblock:-1\"\n"},
      {{"--cv", "hblock:10km"}, "Error: invalid cross-validation \"hblock:10km\"\n"},
      {{"--cv", "hblock:inf"}, "Error: invalid cross-validation \"hblock:inf\"\n"},
      {{"--cv", "group:"}, "Error: invalid cross-validation \"group:\"\n"},
      {{"--cv"}, "Error: invalid cross-validation \"\"\n"},
      {{"--coordinates", "Latitude"}, "Error: invalid coordinates \"Latitude\": name them as LAT,LON\n"},
      {{"--coordinates", ",Lon"}, "Error: invalid coordinates \",Lon\": name them as LAT,LON\n"},
      {{"--coordinates", "Lat,Lon,Depth"}, "Error: invalid coordinates \"Lat,Lon,Depth\": name them as LAT,LON\n"},
      {{"--k", "0"}, "Error: invalid number of analogs \"0\"\n"},
      {{"--k", "-3"}, "Error: invalid number of analogs \"-3\"\n"},
      {{"--k", "Best"}, "Error: invalid number of analogs \"Best\"\n"},
      {{"--k"}, "Error: invalid number of analogs \"\"\n"},
      {{"--kmax", "best"}, "Error: invalid number of analogs \"best\"\n"},
      {{"--kmax=0"}, "Error: invalid number of analogs \"0\"\n"},
      {{"--kmax", "2.5"}, "Error: invalid number of analogs \"2.5\"\n"},
      {{"--bootstrap", "0"}, "Error: invalid bootstrap count \"0\"\n"},
      {{"--bootstrap", "1000001"}, "Error: invalid bootstrap count \"1000001\"\n"},
      {{"--bootstrap", "1e3"}, "Error: invalid bootstrap count \"1e3\"\n"},
      {{"--bootstrap"}, "Error: invalid bootstrap count \"\"\n"},
      {{"--seed", "18446744073709551616"}, "Error: invalid seed \"18446744073709551616\"\n"},
      {{"--seed", "-1"}, "Error: invalid seed \"-1\"\n"},
      {{"--seed", "0x10"}, "Error: invalid seed \"0x10\"\n"},
      {{"--seed="}, "Error: invalid seed \"\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal_output_of([&] { parse(c.arguments); }), c.message);
  EXPECT_EQ(parse({"--seed", "000018446744073709551615"}).seed, 18446744073709551615u);  // leading zeros
}

// A name that has a slash is left alone; on POSIX systems a backslash is an ordinary character of
// a file name.
TEST(CommandLine, BackslashesBecomeSlashesOnlyWithoutSlash) {
  EXPECT_EQ(path_form("dir\\run.txt"), "dir/run.txt");
  EXPECT_EQ(path_form("a/b\\c.txt"), "a/b\\c.txt");
  EXPECT_EQ(path_form("plain.txt"), "plain.txt");
}

// --help must fit an 80 by 24 terminal without wrapping or scrolling.
TEST(CommandLine, UsageFitsATerminal) {
  std::string text = usage_text();
  // Both assertions guard the loop below. Without a newline at the end, find would return npos for
  // the last line, end + 1 would wrap to 0 and the loop would start over without end.
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  int lines = 0;
  for (std::size_t start = 0; start < text.size(); ++lines) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // 79 rather than 80 keeps the last column free, as some terminals wrap once it is filled.
    EXPECT_LE(line.size(), 79u) << line;
    // A tab is one character in size() but can take up to eight columns on the screen, so the
    // width check would miss it.
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    start = end + 1;
  }
  EXPECT_LE(lines, 24);
}

}  // namespace
}  // namespace turvek
