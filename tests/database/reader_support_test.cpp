// The sample index that matches meta lines to samples: the first sample of
// a name answers, names are whole and byte for byte, and a table of many
// names (with every probe run it makes) finds each of them.
#include "database/reader_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace turvek {
namespace {

std::vector<sample> samples_named(const std::vector<std::string>& names) {
  std::vector<sample> samples(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) samples[i].name = names[i];
  return samples;
}

TEST(SampleIndex, FindsTheFirstSampleOfExactlyTheName) {
  const std::vector<sample> samples = samples_named({"A1", "b", "A1", "", "A10", "a1", "b"});
  const sample_index index(samples);
  const struct {
    const char* name;
    int position;
  } cases[] = {{"A1", 0}, {"b", 1}, {"", 3}, {"A10", 4}, {"a1", 5}, {"A", -1}, {"A1 ", -1}, {"B", -1}};
  for (const auto& c : cases) EXPECT_EQ(index.find(c.name), c.position) << '"' << c.name << '"';
}

TEST(SampleIndex, NoSamplesFindNothing) {
  const std::vector<sample> samples;
  const sample_index index(samples);
  EXPECT_EQ(index.find(""), -1);
  EXPECT_EQ(index.find("M00001"), -1);
}

TEST(SampleIndex, ManyNamesEachTwiceFindTheirFirst) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("M" + std::to_string(i));
  for (int i = 0; i < 5000; ++i) names.push_back("M" + std::to_string(i));
  const std::vector<sample> samples = samples_named(names);
  const sample_index index(samples);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(index.find("M" + std::to_string(i)), i);
  for (int i = 5000; i < 10000; ++i) ASSERT_EQ(index.find("M" + std::to_string(i)), -1);
}

}  // namespace
}  // namespace turvek
