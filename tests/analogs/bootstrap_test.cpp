#include "analogs/bootstrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <turvek/turvek.h>

#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;

TEST(Bootstrap, DrawsComeFromOneGeneratorInCycleOrder) {
  // The first numbers of std::mt19937_64 seeded with 1, times 4 / 2^64.
  bootstrap_draws draws(4, 1);
  std::vector<std::size_t> positions;
  for (int d = 0; d < 12; ++d) positions.push_back(draws.draw());
  EXPECT_EQ(positions, (std::vector<std::size_t>{0, 0, 1, 0, 1, 3, 1, 0, 2, 2, 0, 2}));
  // floor(x * n / 2^64) in 128 bits, for an n that takes all of them.
  __extension__ using wide = unsigned __int128;
  std::mt19937_64 reference(7);
  const std::uint64_t n = 0xfffffffffffffff1u;
  bootstrap_draws same(n, 7);
  for (int d = 0; d < 1000; ++d) {
    EXPECT_EQ(same.draw(), static_cast<std::size_t>((static_cast<wide>(reference()) * n) >> 64));
  }
}

TEST(Bootstrap, WelfordMeansAndDeviations) {
  running_figure f;
  EXPECT_TRUE(std::isnan(f.average()));
  f.add(15);
  EXPECT_EQ(f.average(), 15);
  EXPECT_TRUE(std::isnan(f.deviation()));
  f.add(20);
  f.add(30);
  EXPECT_DOUBLE_EQ(f.average(), 65.0 / 3);
  EXPECT_DOUBLE_EQ(f.deviation(), std::sqrt(175.0 / 3));
}

// Four modern samples on one taxon (0, 1, 3, 6: manhattan distances plain
// to read) with y = 10, 20, 30, 40, a fossil sample at 2, k = 2, and three
// cycles of seed 1. The draws (above) are
//   cycle 1: 0 0 1 0  s0 three times, s1 once; out of bag s2, s3
//   cycle 2: 1 3 1 0  s0 once, s1 twice, s3 once; out of bag s2
//   cycle 3: 2 2 0 2  s0 once, s2 three times; out of bag s1, s3
// s2 ranks s1 (2), s0 (3), s3 (3, after s0); s3 ranks s2, s1, s0; s1 ranks
// s0, s2, s3; the fossil sample s1 (1), s2 (1), s0 (2), s3 (4). So, as
// means of the first two places:
//   cycle 1: s2 from s1, s0: 15; s3 from s1, s0: 15; fossil from s1, s0: 15
//   cycle 2: s2 from s1 twice: 20; fossil from s1 twice: 20
//   cycle 3: s1 from s0, s2: 20; s3 from s2 twice: 30; fossil: 30
// b: s1 20, s2 17.5, s3 22.5 (s0 is never out of bag); s1_j: s2 sqrt(12.5),
// s3 sqrt(112.5). s2 = sqrt((0 + 12.5^2 + 17.5^2) / 3), s1 = sqrt(62.5).
// At k = 1: s1 10; s2 20, 20; s3 20, 30: s2 = sqrt(425 / 3), s1 = 5.
// The fossil sample: 15, 20, 30: estimate 65 / 3, s1 sqrt(175 / 3).
TEST(Bootstrap, FourSamplesByHand) {
  std::vector<testing::sample_entry> modern;
  const double taxon[] = {0, 1, 3, 6};
  for (int i = 0; i < 4; ++i) modern.push_back({"s" + std::to_string(i), {taxon[i]}, {{std::to_string(10 * (i + 1))}}});
  data_base_list modern_bases, fossil_bases;
  modern_bases.push_back(make_base("modern.txt", {"taxon"}, modern, {"y"}));
  fossil_bases.push_back(make_base("core.txt", {"taxon"}, {{"f", {2}}}));
  const loaded_run run(std::move(modern_bases), std::move(fossil_bases), *find_measure("manhattan"), {"y"}, 2);
  modern_settings settings;
  settings.evaluate = true;
  settings.bootstrap = {3, 1};
  for (int threads : {1, 3}) {
    work_options work;
    work.pool = &testing::pool_of(threads);
    const modern_quality quality = compare_modern(run, 0.05, settings, work);
    // loo k = 1, 2, bootstrap k = 1, 2 for the mean, then the weighted mean.
    ASSERT_EQ(quality.evaluation.size(), 8u);
    const evaluation_row& one = quality.evaluation[2];
    const evaluation_row& two = quality.evaluation[3];
    EXPECT_EQ(one.cross_validation, "bootstrap");
    EXPECT_EQ(one.k, 1u);
    EXPECT_DOUBLE_EQ(one.s2, std::sqrt(425.0 / 3));
    EXPECT_DOUBLE_EQ(one.s1, 5);
    EXPECT_DOUBLE_EQ(one.rmsep, std::sqrt(25 + 425.0 / 3));
    EXPECT_EQ(two.k, 2u);
    EXPECT_EQ(two.n, 3u);
    EXPECT_DOUBLE_EQ(two.s2, std::sqrt((0 + 12.5 * 12.5 + 17.5 * 17.5) / 3));
    EXPECT_DOUBLE_EQ(two.s1, std::sqrt(62.5));
    EXPECT_DOUBLE_EQ(two.rmsep, std::sqrt(62.5 + (12.5 * 12.5 + 17.5 * 17.5) / 3));
    EXPECT_DOUBLE_EQ(two.mean_bias, (0 - 12.5 - 17.5) / 3);
    EXPECT_TRUE(one.best ^ two.best);
    EXPECT_EQ(quality.evaluation[4].cross_validation, "loo");
    EXPECT_TRUE(quality.evaluation[4].weighted);

    const std::vector<std::vector<comparison>> rankings =
        rank_analogs(run, work, reconstruction_depth(run, quality, settings.bootstrap));
    ASSERT_EQ(rankings.size(), 1u);
    EXPECT_EQ(rankings[0].size(), 4u);  // every modern sample: no walk can run out
    const auto estimates = bootstrap_all(run, rankings, quality, settings.bootstrap, work);
    ASSERT_EQ(estimates.size(), 1u);
    ASSERT_EQ(estimates[0].size(), 2u);
    EXPECT_DOUBLE_EQ(estimates[0][0].estimate, 65.0 / 3);
    EXPECT_DOUBLE_EQ(estimates[0][0].s1, std::sqrt(175.0 / 3));
    EXPECT_DOUBLE_EQ(estimates[0][0].sep, std::sqrt(175.0 / 3 + (12.5 * 12.5 + 17.5 * 17.5) / 3));
    // The weighted mean, cycle 1: s1 (weight 1) and s0 (weight 1/2).
    EXPECT_DOUBLE_EQ(estimates[0][1].estimate, ((20 + 10 * 0.5) / 1.5 + 20 + 30) / 3);
  }
}

// Three hundred modern samples over three taxa and twenty fossil samples,
// with climate variables y and z.
loaded_run random_run() {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> share(0, 100);
  auto samples = [&](const char* prefix, int count) {
    std::vector<testing::sample_entry> made;
    for (int i = 0; i < count; ++i) {
      const double a = share(random), b = share(random), c = share(random);
      made.push_back({prefix + std::to_string(i),
                      {a, b, c},
                      {{std::to_string(0.2 * a - 0.1 * c), std::to_string(0.05 * b * b - a)}}});
    }
    return made;
  };
  testing::run_setup setup;
  setup.closest = 4;
  setup.report_meta_names = {"y", "z"};
  setup.modern_bases.push_back(make_base("modern.txt", {"a", "b", "c"}, samples("m", 300), {"y", "z"}));
  setup.fossil_bases.push_back(make_base("core.txt", {"a", "b", "c"}, samples("f", 20), {"y", "z"}));
  return setup.run(*find_measure("squared_chord"));
}

// Every fossil sample's estimate, s1 and SEP, in turn.
std::vector<double> fossil_figures(const loaded_run& run, const modern_settings& settings, const work_options& work,
                                   const modern_quality& quality) {
  std::vector<double> all;
  const auto rankings = rank_analogs(run, work, reconstruction_depth(run, quality, settings.bootstrap));
  for (const auto& sample : bootstrap_all(run, rankings, quality, settings.bootstrap, work))
    for (const bootstrap_estimate& e : sample) all.insert(all.end(), {e.estimate, e.s1, e.sep});
  return all;
}

// Every figure is the same bit for bit on one worker and on five, from the
// weighted mean's own best k to the mean's, the evaluation's rows and the
// bootstrap's of both variables too.
TEST(Bootstrap, TheSameForEveryThreadCount) {
  const loaded_run run = random_run();
  modern_settings settings;
  settings.evaluate = true;
  settings.k.how = analog_choice::rule::best;
  settings.bootstrap = {50, 12345};
  auto figures = [&](int threads) {
    work_options work;
    work.pool = &testing::pool_of(threads);
    const modern_quality quality = compare_modern(run, 0.05, settings, work);
    std::vector<double> all;
    for (const evaluation_row& row : quality.evaluation) all.insert(all.end(), {row.rmsep, row.s1, row.s2});
    const std::vector<double> fossils = fossil_figures(run, settings, work, quality);
    all.insert(all.end(), fossils.begin(), fossils.end());
    return all;
  };
  const std::vector<double> one = figures(1);
  const std::vector<double> five = figures(5);
  ASSERT_EQ(one.size(), five.size());
  EXPECT_EQ(std::memcmp(one.data(), five.data(), one.size() * sizeof(double)), 0);
}

// Without the evaluation table the modern cycles keep only each figure's
// own k, whose s2 the fossil samples' errors take: the same errors as a run
// that keeps every k, for a k the evaluation's K is far above and one at it.
TEST(Bootstrap, AReconstructionAloneKeepsOnlyTheFiguresItsErrorsTake) {
  const loaded_run run = random_run();
  work_options work;
  work.pool = &testing::pool_of(2);
  for (std::size_t k : {3, 40}) {
    SCOPED_TRACE(k);
    modern_settings settings;
    settings.k = {analog_choice::rule::number, k};
    settings.kmax = 40;
    settings.bootstrap = {30, 7};
    settings.evaluate = true;
    const std::vector<double> evaluated = fossil_figures(run, settings, work, compare_modern(run, 0.05, settings, work));
    settings.evaluate = false;
    const modern_quality alone = compare_modern(run, 0.05, settings, work);
    EXPECT_TRUE(alone.evaluation.empty());
    const std::vector<double> reconstructed = fossil_figures(run, settings, work, alone);
    ASSERT_EQ(evaluated.size(), 20u * 2 * 2 * 3);
    ASSERT_EQ(reconstructed.size(), evaluated.size());
    for (double figure : reconstructed) EXPECT_FALSE(std::isnan(figure));
    EXPECT_EQ(std::memcmp(evaluated.data(), reconstructed.data(), evaluated.size() * sizeof(double)), 0);
  }
}

// A ranking head too short for a cycle's draws sends the walk to the whole
// ranking; the figures are those of whole rankings throughout.
TEST(Bootstrap, ShortHeadsFallBackToTheWholeRanking) {
  const std::size_t n = 40;
  std::vector<comparison> whole;
  numeric_variable y{"y", std::vector<double>(n)};
  for (std::size_t j = 0; j < n; ++j) {
    y.figures[j] = static_cast<double>(j % 7);
    whole.push_back({static_cast<std::int32_t>(j), static_cast<double>(j) + 1});
  }
  const std::vector<numeric_variable> variables{y};
  auto figures_with_head = [&](std::size_t head) {
    bootstrap_targets targets;
    targets.count = 1;
    targets.head = [&, head](std::size_t) { return std::span<const comparison>(whole).first(head); };
    targets.whole = [&](std::size_t) { return whole; };
    bootstrap_figures figures(1, {{1, 5, 20}, {20}});
    run_bootstrap({200, 9}, n, targets, variables, false, figures, testing::pool_of(2));
    return figures;
  };
  const bootstrap_figures full = figures_with_head(n);
  const bootstrap_figures short_head = figures_with_head(3);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(short_head.at(0, 0, 0, i).count, 200u);
    EXPECT_EQ(short_head.at(0, 0, 0, i).mean, full.at(0, 0, 0, i).mean);
    EXPECT_EQ(short_head.at(0, 0, 0, i).squares, full.at(0, 0, 0, i).squares);
  }
  EXPECT_EQ(short_head.at(0, 0, 1, 0).mean, full.at(0, 0, 1, 0).mean);
}

// Variables are predicted side by side, two or four to a vector, in groups
// whose lists of k agree (of one to four variables); each variable's
// figures are those plain code gives, one cycle, target and variable at a
// time, with missing values, infinities and zero distances, on both
// instruction sets, and for a target whose head is too short.
TEST(Bootstrap, VariablesSideBySideKeepThePlainFigures) {
  const std::size_t n = 30;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<numeric_variable> variables;
  for (int v = 0; v < 8; ++v) variables.push_back({"v" + std::to_string(v), std::vector<double>(n)});
  for (std::size_t j = 0; j < n; ++j) {
    const double x = static_cast<double>((j * 7) % 11);
    variables[0].figures[j] = x;
    variables[1].figures[j] = j % 3 == 0 ? nan : -x;
    variables[2].figures[j] = nan;
    variables[3].figures[j] = j == 4 ? inf : j == 9 ? -inf : x / 3;
    variables[4].figures[j] = 3 * x - 1;
    variables[5].figures[j] = j % 4 == 1 ? nan : x * x;
    variables[6].figures[j] = x - 0.25;
    variables[7].figures[j] = x + 0.5;
  }
  // Each target ranks every modern sample, some at distance 0.
  std::vector<std::vector<comparison>> rankings(3);
  for (std::size_t t = 0; t < rankings.size(); ++t) {
    for (std::size_t r = 0; r < n; ++r) {
      rankings[t].push_back({static_cast<std::int32_t>((r * (t + 7) + t) % n), r < 2 ? 0.0 : static_cast<double>(r)});
    }
  }
  // The last variable's lists differ: a group of its own.
  std::vector<std::vector<std::size_t>> ks;
  for (std::size_t v = 0; v < variables.size(); ++v) {
    ks.push_back(v == 7 ? std::vector<std::size_t>{4} : std::vector<std::size_t>{1, 2, 5, 10});
    ks.push_back(v == 7 ? std::vector<std::size_t>{1, 2} : std::vector<std::size_t>{3, 10});
  }
  const bootstrap_settings settings{60, 5};

  bootstrap_figures plain(rankings.size(), ks);
  bootstrap_draws draws(n, settings.seed);
  for (std::size_t cycle = 0; cycle < settings.cycles; ++cycle) {
    std::vector<std::uint32_t> drawn(n);
    for (std::size_t d = 0; d < n; ++d) ++drawn[draws.draw()];
    for (std::size_t t = 0; t < rankings.size(); ++t) {
      for (std::size_t v = 0; v < variables.size(); ++v) {
        for (int e = 0; e < 2; ++e) {
          const std::vector<std::size_t>& list = ks[v * 2 + static_cast<std::size_t>(e)];
          analog_sums sums;
          std::size_t taken = 0, next = 0;
          for (const comparison& c : rankings[t]) {
            const std::size_t position = static_cast<std::size_t>(c.modern_position);
            for (std::uint32_t copy = 0; copy < drawn[position] && taken < plain.most(); ++copy) {
              sums.add(variables[v].figures[position], analog_weight(c.distance, false));
              if (next < list.size() && list[next] == ++taken) {
                const double mean = e == 0 ? sums.mean() : sums.weighted_mean();
                if (!std::isnan(mean)) plain.at(t, v, e, next).add(mean);
                ++next;
              }
            }
          }
        }
      }
    }
  }

  bootstrap_targets targets;
  targets.count = rankings.size();
  targets.head = [&](std::size_t t) { return std::span<const comparison>(rankings[t]).first(t == 1 ? 6 : n); };
  targets.whole = [&](std::size_t t) { return rankings[t]; };
  std::vector<instruction_set> sets = {instruction_set::baseline};
  if (best_instruction_set() == instruction_set::avx2) sets.push_back(instruction_set::avx2);
  for (instruction_set set : sets) {
    bootstrap_figures figures(targets.count, ks);
    run_bootstrap(settings, n, targets, variables, false, figures, testing::pool_of(2), nullptr, set);
    for (std::size_t v = 0; v < variables.size(); ++v) {
      for (int e = 0; e < 2; ++e) {
        for (std::size_t i = 0; i < ks[v * 2 + static_cast<std::size_t>(e)].size(); ++i) {
          for (std::size_t t = 0; t < targets.count; ++t) {
            SCOPED_TRACE(::testing::Message() << "set " << static_cast<int>(set) << " v " << v << " e " << e << " i "
                                              << i << " t " << t);
            const running_figure& got = figures.at(t, v, e, i);
            const running_figure& want = plain.at(t, v, e, i);
            EXPECT_EQ(got.count, want.count);
            EXPECT_EQ(std::memcmp(&got.mean, &want.mean, sizeof got.mean), 0);
            EXPECT_EQ(std::memcmp(&got.squares, &want.squares, sizeof got.squares), 0);
          }
        }
      }
    }
  }
  // Not empty: most cycles predict every target, none from the missing.
  EXPECT_GT(plain.at(0, 0, 0, 0).count, 40u);
  EXPECT_GT(plain.at(0, 1, 1, 1).count, 40u);
  EXPECT_EQ(plain.at(0, 2, 0, 0).count, 0u);
}
}  // namespace
}  // namespace turvek
