/*
 * Checks how the requested report names are settled against the meta variables of the modern data
 * bases, and which requests draw a warning. A request for all names is replaced by the union of
 * those variables, and other lists pass through unchanged. Names are compared with regard to case,
 * while the word "all" is not.
 */
#include "load/report_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;

TEST(SettleReportNames, TheAllRule) {
  struct all_case {
    std::vector<std::string> given;
    std::vector<std::string> settled;
  };
  // One abbreviation of "all", in any case and position, replaces the whole list: "Lat" disappears
  // from the first and third results. "alls" is longer than the word and so is an ordinary name.
  const all_case cases[] = {
      {{"Lat", "all"}, {"A", "B", "C"}},
      {{"ALL"}, {"A", "B", "C"}},
      {{"a", "Lat"}, {"A", "B", "C"}},
      {{"alls", "B", "B"}, {"alls", "B", "B"}},  // no match: kept as given, duplicates too
      {{}, {}},
  };
  data_base_list modern;
  // B is in both data bases but appears once in the union, at its first place.
  modern.push_back(make_base("m1", {}, {}, {"A", "B"}));
  modern.push_back(make_base("m2", {}, {}, {"B", "C"}));
  for (const all_case& c : cases) EXPECT_EQ(settle_report_names(c.given, modern), c.settled);
}

TEST(SettleReportNames, UnionIsCaseSensitive) {
  data_base_list modern;
  modern.push_back(make_base("m1", {}, {}, {"Lat", "lat"}));
  modern.push_back(make_base("m2", {}, {}, {"Lat", "Lon"}));
  EXPECT_EQ(settle_report_names({"All"}, modern), (std::vector<std::string>{"Lat", "lat", "Lon"}));
}

TEST(ReportNames, NamesNoModernDataBaseHasWarnOnce) {
  data_base_list modern;
  modern.push_back(make_base("m1", {}, {}, {"Lat", "SST"}));
  modern.push_back(make_base("m2", {}, {}, {"Lon"}));
  // "lat" does not match "Lat". It is asked for twice but reported once, and the warnings follow
  // the order of the request.
  EXPECT_EQ(testing::output_of([&] { warn_unknown_report_names({"lat", "Lon", "Depth", "lat", "SST"}, modern); }),
            "Warning: no modern data base has meta variable \"lat\"\n"
            "Warning: no modern data base has meta variable \"Depth\"\n");
}

}  // namespace
}  // namespace turvek
