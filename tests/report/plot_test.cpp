#include "report/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "database/data_base.h"

namespace turvek {
namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Every element opened is closed, in order: the picture parses as XML.
bool balanced(const std::string& svg) {
  std::vector<std::string> open;
  for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    std::size_t end = svg.find('>', at);
    if (end == std::string::npos) return false;
    std::string tag = svg.substr(at + 1, end - at - 1);
    if (tag.back() == '/') continue;
    std::string name = tag.substr(tag[0] == '/' ? 1 : 0, tag.find_first_of(" />", 1) - (tag[0] == '/' ? 1 : 0));
    if (tag[0] != '/') {
      open.push_back(name);
    } else if (open.empty() || open.back() != name) {
      return false;
    } else {
      open.pop_back();
    }
  }
  return open.empty();
}

plot_data two_variables() {
  plot_data data;
  data.variables = {"SST August", "Depth <m>"};
  data.threshold = 0.8;
  data.similarity = false;
  data.measure_name = "squared_chord";
  data.analogs = 5;
  data.samples = {
      {"K-005", 0.2, false, {12.5, 100}, {12.0, 110}},
      {"K-015", 1.4, true, {nan_value, 120}, {nan_value, 115}},  // no figure: the line breaks
      {"K\xe9-025", 0.5, false, {15.5, 90}, {16.0, 95}},           // Latin-1 byte in a name
  };
  return data;
}

// With one variable the title and the legend set the width, so that
// neither is cut; the mean is drawn over the weighted mean.
TEST(Plot, OnePanelIsAsWideAsItsTitleAndLegend) {
  plot_data data = two_variables();
  data.variables = {"T"};
  for (plot_sample& s : data.samples) {
    s.mean.resize(1);
    s.weighted_mean.resize(1);
  }
  data.analogs = 10;
  const std::string svg = plot_svg(data);
  const std::string title = "Reconstruction of 3 fossil samples from the 10 closest analogs (squared_chord)";
  ASSERT_NE(svg.find(">" + title + "</text>"), std::string::npos);
  const double width = std::stod(svg.substr(svg.find("width=\"") + 7));
  EXPECT_GE(width, 16 + 8.5 * static_cast<double>(title.size()));
  EXPECT_LT(svg.find("class=\"weighted-mean\""), svg.find("class=\"mean\""));
}

TEST(Plot, PanelsLabelsAndMarks) {
  const std::string svg = plot_svg(two_variables());
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_TRUE(balanced(svg));
  EXPECT_EQ(occurrences(svg, "<g class=\"panel\""), 3u);
  EXPECT_NE(svg.find("data-variable=\"SST August\""), std::string::npos);
  EXPECT_NE(svg.find(">SST August</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Depth &lt;m&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Minimum distance</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Fossil sample (report order)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">K-005</text>"), std::string::npos);
  EXPECT_NE(svg.find(">K?-025</text>"), std::string::npos);
  EXPECT_EQ(occurrences(svg, "class=\"no-close-analog\""), 1u);
  EXPECT_EQ(occurrences(svg, "class=\"threshold\""), 1u);
  EXPECT_NE(svg.find(">threshold 0.800</text>"), std::string::npos);
  // Two lines per variable; the missing middle value splits the SST ones.
  EXPECT_EQ(occurrences(svg, "class=\"weighted-mean\""), 2u);
  EXPECT_EQ(occurrences(svg, "class=\"mean\""), 2u);
  const std::size_t first_line = svg.find("class=\"mean\"");
  EXPECT_EQ(occurrences(svg.substr(first_line, svg.find("/>", first_line) - first_line), "M"), 2u);
  // Round ticks on the SST axis.
  for (const char* tick : {">12</text>", ">13</text>", ">16</text>"}) EXPECT_NE(svg.find(tick), std::string::npos);
}

TEST(Plot, SimilarityAndEmptyPanels) {
  plot_data data = two_variables();
  data.similarity = true;
  data.threshold = nan_value;
  for (plot_sample& s : data.samples) s.mean[1] = s.weighted_mean[1] = nan_value;
  const std::string svg = plot_svg(data);
  EXPECT_TRUE(balanced(svg));
  EXPECT_NE(svg.find(">Maximum similarity</text>"), std::string::npos);
  EXPECT_EQ(occurrences(svg, "class=\"threshold\""), 0u);
  EXPECT_EQ(occurrences(svg, ">no values</text>"), 1u);
  data.samples.clear();
  EXPECT_TRUE(balanced(plot_svg(data)));
}

// The y coordinates of a path's points, in order.
std::vector<double> path_ys(const std::string& svg, const std::string& kind) {
  const std::size_t at = svg.find("class=\"" + kind + "\" d=\"");
  const std::size_t end = svg.find('"', svg.find("d=\"", at) + 3);
  std::vector<double> ys;
  std::string d = svg.substr(svg.find("d=\"", at) + 3, end - svg.find("d=\"", at) - 3);
  for (std::size_t p = 0; (p = d.find_first_of("ML", p)) != std::string::npos; ++p) {
    const std::size_t space = d.find(' ', p);
    ys.push_back(std::stod(d.substr(space + 1)));
  }
  return ys;
}

// At their depths, a gap of 80 between 20 and 100 is eight times the step
// above it; a sample without a depth is left out and the line runs past it;
// the error band runs along the weighted mean, and the legend names it.
TEST(Plot, SamplesAtTheirDepthsWithAGapAndAnErrorBand) {
  plot_data data = two_variables();
  data.variables = {"T"};
  data.depth_name = "Depth cm";
  data.band = error_band::bootstrap;
  data.samples = {
      {"a", 0.2, false, {10}, {11}, 100, {1.0}},  // report order is not depth order
      {"b", 0.3, false, {12}, {12}, 0, {0.5}},
      {"c", 0.4, false, {13}, {13}, 10, {0.5}},
      {"d", 0.5, false, {14}, {14}, nan_value, {0.5}},  // no depth
      {"e", 0.6, false, {15}, {16}, 20, {nan_value}},   // no error: the band breaks
  };
  const std::string svg = plot_svg(data);
  EXPECT_TRUE(balanced(svg));
  EXPECT_NE(svg.find(">Depth cm</text>"), std::string::npos);
  EXPECT_EQ(svg.find("Fossil sample (report order)"), std::string::npos);
  EXPECT_EQ(occurrences(svg, "class=\"sample-label\""), 0u);
  EXPECT_GE(occurrences(svg, "class=\"depth-label\""), 3u);
  EXPECT_NE(svg.find(">\xc2\xb1 SEP (bootstrap)</text>"), std::string::npos);
  // b (0), c (10), e (20), a (100), top down.
  const std::vector<double> ys = path_ys(svg, "weighted-mean");
  ASSERT_EQ(ys.size(), 4u);
  EXPECT_LT(ys[0], ys[1]);
  EXPECT_NEAR((ys[3] - ys[2]) / (ys[1] - ys[0]), 8, 1e-3);
  // Dots of the two means and the distances for the four samples drawn,
  // and the legend's.
  EXPECT_EQ(occurrences(svg, "<circle cx="), 3 * 4u + 1u);
  // b and c have a band, e none, a its own.
  EXPECT_EQ(occurrences(svg, "class=\"error-band\""), 2u);
  EXPECT_EQ(path_ys(svg, "error-band").size(), 4u);  // two samples there and back
  data.band = error_band::deviation;
  EXPECT_NE(plot_svg(data).find(">\xc2\xb1 sd of the analogs</text>"), std::string::npos);
}

// Two cores over the same depths: a line for each, each in depth order,
// not one that zig-zags between them.
TEST(Plot, EachCoreIsALineOfItsOwn) {
  plot_data data = two_variables();
  data.variables = {"T"};
  data.depth_name = "Depth cm";
  const data_base first, second;
  data.samples = {
      {"a0", 0.2, false, {10}, {10}, 0}, {"a10", 0.2, false, {11}, {11}, 10},
      {"b5", 0.2, false, {20}, {20}, 5}, {"b0", 0.2, false, {21}, {21}, 0},
  };
  for (std::size_t i = 0; i < data.samples.size(); ++i) data.samples[i].core = i < 2 ? &first : &second;
  const std::string svg = plot_svg(data);
  const std::size_t at = svg.find("class=\"weighted-mean\" d=\"");
  const std::string d = svg.substr(at, svg.find("\" ", at + 30) - at);
  EXPECT_EQ(occurrences(d, "M"), 2u) << d;
  EXPECT_EQ(occurrences(d, "L"), 2u) << d;
  const std::vector<double> ys = path_ys(svg, "weighted-mean");
  ASSERT_EQ(ys.size(), 4u);
  EXPECT_LT(ys[0], ys[1]);  // a0 above a10
  EXPECT_LT(ys[2], ys[3]);  // then b0 above b5
  EXPECT_EQ(ys[0], ys[2]);
}

TEST(RoundTicks, EncloseTheRangeInSteps) {
  struct {
    double low, high;
    std::vector<double> ticks;
  } cases[] = {
      {0, 10, {0, 5, 10}},
      {12.0, 16.0, {12, 13, 14, 15, 16}},
      {0.13, 0.87, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
      {-3.2, 14.1, {-5, 0, 5, 10, 15}},
      {7, 7, {6, 6.5, 7, 7.5, 8}},  // one value: a range around it
      {0, 0, {-1, -0.5, 0, 0.5, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(round_ticks(c.low, c.high), c.ticks) << c.low << " " << c.high;
}

TEST(RoundTicks, LabelsWithTheDecimalsOfTheStep) {
  EXPECT_EQ(tick_label(0.6000000000000001, 0.2), "0.6");
  EXPECT_EQ(tick_label(15, 5), "15");
  EXPECT_EQ(tick_label(0.05, 0.05), "0.05");
  EXPECT_EQ(tick_label(-0.0, 0.5), "0.0");
  EXPECT_EQ(tick_label(-1e-17, 0.1), "0.0");
}

}  // namespace
}  // namespace turvek
