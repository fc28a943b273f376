// Sample-specific errors by the bootstrap: in each cycle n modern samples
// are drawn with replacement (a sample drawn m times counts m times); every
// fossil sample, and every modern sample the cycle did not draw (out of
// bag), is predicted from its k closest drawn samples. The spread of those
// predictions over the cycles, and the error of their means for the modern
// samples, make the errors.
//
// Nothing of size n x n or n x cycles is held: a target's k closest drawn
// samples are the first drawn ones of its ranking over all modern samples,
// of which a short head (k + k/2 + 24 analogs) is kept, so that the
// cycles only walk heads. A cycle that draws too few of a head's samples
// ranks that target's whole row again; it happens at most about once in
// 10^7 walks (the chance that a Poisson count of mean k + k/2 + 24 is
// below k, largest near k = 27), which costs a few milliseconds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analogs/evaluation.h"
#include "analogs/figures.h"
#include "analogs/mersenne_twister.h"
#include "analogs/modern_pairs.h"
#include "common/parallel.h"
#include "measures/match_table.h"
#include "measures/packed_measures.h"
#include "search/loaded_run.h"
#include "search/ranking.h"

namespace turvek {

struct bootstrap_settings {
  std::size_t cycles = 0;  // 0: no bootstrap
  std::uint64_t seed = 1;
};

// How often each of n modern samples is drawn in each cycle: for cycle 1
// to N and draw 1 to n in turn, the next output x of one 64-bit Mersenne
// twister (std::mt19937_64's numbers) seeded with the seed gives the
// sample at position floor(x * n / 2^64).
class bootstrap_draws {
 public:
  bootstrap_draws(std::size_t samples, std::uint64_t seed);
  // The position of the next draw.
  std::size_t draw();
  // Passes over the next count draws.
  void skip(std::size_t count) { random_.skip(count); }

 private:
  std::size_t samples_;
  mersenne_twister_64 random_;
};

// The head of ranking a target needs to find its k closest drawn samples
// nearly always, of candidates in all.
std::size_t bootstrap_head(std::size_t k, std::size_t candidates);

// The running mean and spread of a figure over the cycles, by Welford's
// method in cycle order.
struct running_figure {
  std::uint32_t count = 0;
  double mean = 0;
  double squares = 0;  // sum of squared deviations from the mean
  void add(double value);
  // Not a number without a value, or (the deviation) with fewer than two.
  double average() const;
  double deviation() const;
};

// The samples a bootstrap predicts and how: their rankings over the modern
// samples, in rank order. Modern targets are the run's modern samples by
// position, predicted only in the cycles that do not draw them, and
// themselves left out of their rankings.
struct bootstrap_targets {
  std::size_t count = 0;
  bool modern = false;
  // The kept head of target t's ranking; all of it when it holds every
  // candidate (the other modern samples, or all of them for a fossil one).
  std::function<std::span<const comparison>(std::size_t t)> head;
  // Target t's whole ranking, for the rare cycle its head does not serve.
  std::function<std::vector<comparison>(std::size_t t)> whole;
};

// The figures of every target, variable and estimator at each k asked
// for, over the cycles.
class bootstrap_figures {
 public:
  // ks[v * 2 + e]: the numbers of analogs of variable v under estimator e
  // (0 the mean, 1 the weighted mean), increasing.
  bootstrap_figures(std::size_t targets, std::vector<std::vector<std::size_t>> ks);
  const std::vector<std::vector<std::size_t>>& ks() const { return ks_; }
  // The figure of target t, variable v, estimator e, at ks[v * 2 + e][i].
  running_figure& at(std::size_t t, std::size_t v, int e, std::size_t i) {
    return figures_[t * per_target_ + offsets_[v * 2 + static_cast<std::size_t>(e)] + i];
  }
  const running_figure& at(std::size_t t, std::size_t v, int e, std::size_t i) const {
    return figures_[t * per_target_ + offsets_[v * 2 + static_cast<std::size_t>(e)] + i];
  }
  // The most analogs any figure takes.
  std::size_t most() const { return most_; }

 private:
  std::vector<std::vector<std::size_t>> ks_;
  std::vector<std::size_t> offsets_;
  std::size_t per_target_ = 0;
  std::size_t most_ = 0;
  std::vector<running_figure> figures_;
};

// Runs the cycles over the targets on the pool's workers, each target's
// cycles in order, so that the figures are the same for every thread
// count. Checks cancel between groups of cycles. set: the instructions the
// variables' figures are worked out with (the same figures either way).
// Throws std::bad_alloc.
void run_bootstrap(const bootstrap_settings& settings, std::size_t modern_samples, const bootstrap_targets& targets,
                   const std::vector<numeric_variable>& variables, bool similarity, bootstrap_figures& figures,
                   worker_pool& pool, const std::atomic<bool>* cancel = nullptr,
                   instruction_set set = best_instruction_set());

// The modern samples' bootstrap figures: for the ks of the figures up to
// depth, rows of the evaluation table; and s2 of each variable and
// estimator at every k of the figures.
struct modern_bootstrap {
  std::vector<evaluation_row> rows;     // by variable, estimator, then k
  std::vector<std::vector<std::size_t>> ks;  // [v * 2 + e]: the figures' ks
  std::vector<std::vector<double>> s2;  // [v * 2 + e][i]: at ks[v * 2 + e][i]
  // s2 of variable v and estimator e at k analogs; not a number at a k the
  // figures did not take.
  double s2_at(std::size_t v, int e, std::size_t k) const;
};
// The summary of figures; its rows are worked out on the pool's workers
// when there is one.
modern_bootstrap summarize_modern(const bootstrap_figures& figures, const std::vector<numeric_variable>& variables,
                                  std::size_t depth, worker_pool* pool = nullptr);

// One fossil sample's figure of one variable and estimator: the mean of
// its predictions, their standard deviation and its sample-specific error.
struct bootstrap_estimate {
  double estimate;
  double s1;
  double sep;  // sqrt(s1^2 + s2^2)
};

// Target t's estimates, [v * 2 + e], from figures with one k per variable
// and estimator.
std::vector<bootstrap_estimate> fossil_estimates(const bootstrap_figures& figures, std::size_t t,
                                                 const modern_bootstrap& modern, const analog_counts& counts);

// The number of analogs of each figure as the bootstrap takes them: those
// of the reconstruction; a figure of 0 analogs takes none.
std::vector<std::vector<std::size_t>> bootstrap_ks(const analog_counts& counts);

// The analogs a fossil sample's ranking must hold for its bootstrap: the
// head for the most analogs any figure takes.
std::size_t fossil_bootstrap_depth(const analog_counts& counts, std::size_t modern_samples);

// Every fossil sample's estimates, [fossil][v * 2 + e], from the heads of
// their rankings (fossil_bootstrap_depth deep, fossil samples in run
// order), with the cycles of the modern samples' bootstrap. Throws
// std::bad_alloc.
std::vector<std::vector<bootstrap_estimate>> bootstrap_fossils(
    const loaded_run& run, std::size_t fossils, const std::function<std::span<const comparison>(std::size_t)>& head,
    const std::vector<numeric_variable>& variables, const analog_counts& counts, const modern_bootstrap& modern,
    const bootstrap_settings& settings, worker_pool& pool, const std::atomic<bool>* cancel = nullptr);

// Modern sample row's whole ranking over the other modern samples, for
// the rare cycle its head does not serve.
std::vector<comparison> whole_modern_ranking(const modern_set& set, std::size_t row);

// The whole ranking of each fossil sample of the run over every modern
// sample, by the reference measure, for the rare cycle its head does not
// serve. Fossil samples are numbered in run order.
class fossil_rankings {
 public:
  explicit fossil_rankings(const loaded_run& run);
  std::vector<comparison> whole(std::size_t fossil) const;

 private:
  const loaded_run& run_;
  std::vector<const sample*> fossils_;
  std::vector<std::size_t> base_of_;
  std::vector<std::vector<match_table>> tables_;  // [fossil base][modern base]
};

}  // namespace turvek
