#include "common/exact_arithmetic.h"

#include "analogs/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "common/cancel.h"

namespace turvek {
namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();

// The high 64 bits of the 128-bit product a * b, exactly.
std::uint64_t high_product(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t mask = 0xffffffffu;
  const std::uint64_t a_low = a & mask, a_high = a >> 32, b_low = b & mask, b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low, high_low = a_high * b_low, low_high = a_low * b_high;
  // At most 2^64 - 1: no carry is lost.
  const std::uint64_t middle = (low_low >> 32) + (high_low & mask) + low_high;
  return a_high * b_high + (high_low >> 32) + (middle >> 32);
}

double root_sum_of_squares(double a, double b) { return std::sqrt(a * a + b * b); }

}  // namespace

bootstrap_draws::bootstrap_draws(std::size_t samples, std::uint64_t seed) : samples_(samples), random_(seed) {}

std::size_t bootstrap_draws::draw() { return static_cast<std::size_t>(high_product(random_(), samples_)); }

std::size_t bootstrap_head(std::size_t k, std::size_t candidates) { return std::min(candidates, k + k / 2 + 24); }

void running_figure::add(double value) {
  ++count;
  const double delta = value - mean;
  mean += delta / static_cast<double>(count);
  squares += delta * (value - mean);
}

double running_figure::average() const { return count > 0 ? mean : not_a_number; }

double running_figure::deviation() const {
  return count > 1 ? std::sqrt(squares / static_cast<double>(count - 1)) : not_a_number;
}

bootstrap_figures::bootstrap_figures(std::size_t targets, std::vector<std::vector<std::size_t>> ks)
    : ks_(std::move(ks)) {
  for (const std::vector<std::size_t>& list : ks_) {
    offsets_.push_back(per_target_);
    per_target_ += list.size();
    if (!list.empty()) most_ = std::max(most_, list.back());
  }
  figures_.resize(targets * per_target_);
}

namespace {

// A drawn analog of a target in one cycle: where its weight and values
// are in the prediction's tables, and the places it fills (its draws, or
// what is left of k).
struct place {
  std::uint32_t at;
  std::uint32_t copies;
};

// The counts of a group of cycles, by modern sample, the cycles of one
// sample side by side: a target walking its head through the group's
// cycles keeps to a few cache lines per analog.
class drawn_counts {
 public:
  drawn_counts(std::size_t samples, std::size_t cycles, int workers)
      : stride_((cycles + block - 1) / block * block),
        counts_(samples * stride_),
        scratch_(static_cast<std::size_t>(workers)) {}
  // The counts of the next cycles cycles' draws, a block of cycles on a
  // worker, each cycle from its own first draw on: the draws are passed
  // over once in turn here, a fraction of the time it takes to count them.
  // A block's cycles are counted in rows of their own, which stay in
  // cache, and then written to their places in every sample's counts,
  // side by side: a worker writes a block's stretch of a sample's counts
  // whole, which no other worker writes.
  void fill(bootstrap_draws& draws, std::size_t samples, std::size_t cycles, worker_pool& pool) {
    starts_.clear();
    for (std::size_t c = 0; c < cycles; ++c) {
      starts_.push_back(draws);
      draws.skip(samples);
    }
    pool.for_each((cycles + block - 1) / block, 1, [&](int worker, std::size_t b) {
      const std::size_t first = b * block;
      const std::size_t count = std::min(block, cycles - first);
      std::vector<std::uint32_t>& rows = scratch_[static_cast<std::size_t>(worker)];
      rows.assign(count * samples, 0u);
      for (std::size_t c = 0; c < count; ++c) {
        std::uint32_t* row = rows.data() + c * samples;
        bootstrap_draws cycle = starts_[first + c];
        for (std::size_t d = 0; d < samples; ++d) ++row[cycle.draw()];
      }
      for (std::size_t s = 0; s < samples; ++s) {
        std::uint32_t* to = counts_.data() + s * stride_ + first;
        for (std::size_t c = 0; c < count; ++c) to[c] = rows[c * samples + s];
      }
    });
  }
  std::uint32_t of(std::size_t position, std::size_t cycle) const { return counts_[position * stride_ + cycle]; }

 private:
  static constexpr std::size_t block = 4;  // cycles: 16 bytes of a sample's counts
  std::size_t stride_;                     // a sample's counts, whole blocks of cycles
  std::vector<std::uint32_t> counts_;
  std::vector<bootstrap_draws> starts_;             // the draws as each cycle begins
  std::vector<std::vector<std::uint32_t>> scratch_;  // per worker, a block's counts
};

// The first drawn samples of ranked in a cycle, up to k places, into
// places (room for k), each at its index in ranked; returns the places
// kept and the places they fill. Every sample's place is
// written and kept only when the cycle drew it: about a third are not
// drawn, at random, which a branch guessed wrong often.
struct drawn_head {
  std::size_t kept;
  std::size_t filled;
};

drawn_head drawn_places(std::span<const comparison> ranked, const drawn_counts& counts, std::size_t cycle,
                        std::size_t k, place* places) {
  std::size_t kept = 0;
  std::size_t filled = 0;
  // Each place kept fills one at least, so kept < k while filled is.
  for (std::size_t i = 0; i < ranked.size() && filled < k; ++i) {
    const std::uint32_t drawn = counts.of(static_cast<std::size_t>(ranked[i].modern_position), cycle);
    const std::uint32_t copies = static_cast<std::uint32_t>(std::min<std::size_t>(drawn, k - filled));
    places[kept] = {static_cast<std::uint32_t>(i), copies};
    kept += drawn != 0 ? 1 : 0;
    filled += copies;
  }
  return {kept, filled};
}

// Variables side by side, two or (with AVX2) four to a vector, for the
// predictions whose analogs are the same for every variable: the divisions
// of the means and of the running figures, one at a time in plain code,
// are most of the bootstrap's time where a data base has dozens of climate
// variables. Each lane does plain code's operations in its order, so the
// figures are the same to the bit.
template <std::size_t Lanes>
struct lanes_of {
  typedef double vd __attribute__((vector_size(8 * Lanes)));
  typedef std::int64_t vm __attribute__((vector_size(8 * Lanes)));
};
constexpr std::size_t most_side_by_side = 4;

// Variables first to first + used (at most lanes) whose lists of k agree,
// mean's and weighted mean's alike; whether each k of a list is one more
// than the one before.
struct variable_group {
  std::size_t first;
  std::size_t used;
  bool means_in_a_row = false;
  bool weighted_in_a_row = false;
};

bool in_a_row(const std::vector<std::size_t>& ks) {
  for (std::size_t i = 1; i < ks.size(); ++i) {
    if (ks[i] != ks[0] + i) return false;
  }
  return true;
}

std::vector<variable_group> variable_groups(const bootstrap_figures& figures, std::size_t variables,
                                           std::size_t lanes) {
  std::vector<variable_group> groups;
  const auto& ks = figures.ks();
  for (std::size_t v = 0; v < variables; ++v) {
    if (!groups.empty()) {
      variable_group& last = groups.back();
      if (last.used < lanes && ks[v * 2] == ks[last.first * 2] && ks[v * 2 + 1] == ks[last.first * 2 + 1]) {
        ++last.used;
        continue;
      }
    }
    groups.push_back({v, 1, in_a_row(ks[v * 2]), in_a_row(ks[v * 2 + 1])});
  }
  return groups;
}

// Entries 0 to entries - 1 of a prediction, Lanes at a time: entry j's
// mean is numerators[j] / denominators[j] where the denominator is above 0,
// and running_figure::add takes it into *figures[j] where it is a number.
// The arrays hold Lanes - 1 entries of room beyond the last.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void add_means(const double* numerators, const double* denominators,
                                             running_figure* const* figures, std::size_t entries) {
  typedef typename lanes_of<Lanes>::vd vd;
  vd none;
  for (std::size_t l = 0; l < Lanes; ++l) none[l] = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t j = 0; j < entries; j += Lanes) {
    const std::size_t used = std::min(Lanes, entries - j);
    vd numerator, denominator;
    std::memcpy(&numerator, numerators + j, sizeof numerator);
    std::memcpy(&denominator, denominators + j, sizeof denominator);
    const vd x = denominator > 0 ? numerator / denominator : none;
    vd count;
    for (std::size_t l = 0; l < Lanes; ++l) count[l] = 1;
    vd mean = {};
    vd squares = {};
    for (std::size_t l = 0; l < used; ++l) {
      const running_figure& f = *figures[j + l];
      count[l] = static_cast<double>(f.count + 1);
      mean[l] = f.mean;
      squares[l] = f.squares;
    }
    const vd delta = x - mean;
    const vd next_mean = mean + delta / count;
    const vd next_squares = squares + delta * (x - next_mean);
    for (std::size_t l = 0; l < used; ++l) {
      if (std::isnan(x[l])) continue;
      running_figure& f = *figures[j + l];
      ++f.count;
      f.mean = next_mean[l];
      f.squares = next_squares[l];
    }
  }
}

// An estimator's list of k for a group, and the target's figures at them:
// entry i * used + l, lane l's at ks[i].
struct estimator_list {
  const std::vector<std::size_t>* ks;
  bool in_a_row;  // each k one more than the one before
  running_figure* const* figures;
};

// What one prediction of a group's variables takes: its places (the
// cycle's) and the tables they point into, the lists of its estimators,
// and room for the sums after each place and for the entries of a list.
struct group_prediction {
  std::span<const place> places;
  const double* values;   // at a place's at * used: the group's values of its sample
  const double* weights;  // at a place's at: its weight
  std::size_t used;
  estimator_list mean, weighted;
  double* sums;
  double* counts;
  double* weighted_sums;
  double* weight_sums;
  double* numerator_room;
  double* denominator_room;
};

// The tables a place's at points into, for a ranking's first samples:
// their weights, and for each group the group's values of each in turn,
// room for the lanes of a vector after the last.
struct prediction_tables {
  std::vector<double> weights;
  std::vector<double> values;       // every group's table, in turn
  std::vector<std::size_t> starts;  // where each group's begins

  void fill(std::span<const comparison> ranked, const std::vector<variable_group>& groups,
            const std::vector<numeric_variable>& variables, bool similarity) {
    weights.resize(ranked.size());
    for (std::size_t i = 0; i < ranked.size(); ++i) weights[i] = analog_weight(ranked[i].distance, similarity);
    values.clear();
    starts.clear();
    for (const variable_group& g : groups) {
      starts.push_back(values.size());
      for (const comparison& c : ranked) {
        for (std::size_t l = 0; l < g.used; ++l) {
          values.push_back(variables[g.first + l].figures[static_cast<std::size_t>(c.modern_position)]);
        }
      }
      values.resize(values.size() + most_side_by_side);
    }
  }
};

// One worker's room: the places of a cycle; the tables of the target's
// head and what predicting its variable groups takes, all once for a
// group of cycles; and the whole ranking of the last target whose head did
// not serve, with tables for the places of a cycle in it.
struct walker {
  std::vector<place> places;
  prediction_tables head;
  std::vector<group_prediction> predictions;
  std::vector<running_figure*> entry_figures;  // every group's, in turn
  std::vector<double> sums, counts;            // a group's after each place
  std::vector<double> weighted_sums, weight_sums;
  std::vector<double> numerator_room, denominator_room;
  std::size_t whole_target = std::numeric_limits<std::size_t>::max();
  std::vector<comparison> whole;
  prediction_tables whole_tables;
};

// The figures of one estimator's list of k, from the sums after each
// place (at (place - 1) * used): of the ks the places reached, taken from
// where they are when the ks follow each other (as k = 1 to K, or one k),
// and else put side by side in room first.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void add_list(const estimator_list& list, const double* numerators,
                                            const double* denominators, std::size_t taken, std::size_t used,
                                            double* numerator_room, double* denominator_room) {
  const std::vector<std::size_t>& ks = *list.ks;
  if (ks.empty()) return;
  std::size_t reached = ks.size();
  if (ks.back() > taken) reached = static_cast<std::size_t>(std::upper_bound(ks.begin(), ks.end(), taken) - ks.begin());
  if (list.in_a_row) {
    const std::size_t from = (ks[0] - 1) * used;
    add_means<Lanes>(numerators + from, denominators + from, list.figures, used * reached);
    return;
  }
  for (std::size_t i = 0; i < reached; ++i) {
    const std::size_t from = (ks[i] - 1) * used;
    std::copy_n(numerators + from, used, numerator_room + i * used);
    std::copy_n(denominators + from, used, denominator_room + i * used);
  }
  add_means<Lanes>(numerator_room, denominator_room, list.figures, used * reached);
}

// One prediction of a group's variables: analog_sums per lane, kept after
// every place (the group's lanes of a place after those of the place
// before, the lanes beyond them written over by the next), and the figures
// at each k of the group's lists then added Lanes entries at a time: a
// group of fewer variables than lanes, most often one, fills its vectors
// with the means of several k.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void predict_group(const group_prediction& g) {
  typedef typename lanes_of<Lanes>::vd vd;
  typedef typename lanes_of<Lanes>::vm vm;
  // Held apart from g, which the stores below might otherwise touch.
  const std::size_t used = g.used;
  const double* const values = g.values;
  const double* const weights = g.weights;
  double* const counts = g.counts;
  double* const sums = g.sums;
  double* const weight_sums = g.weight_sums;
  double* const weighted_sums = g.weighted_sums;
  vd count = {};
  vd sum = {};
  vd weight_sum = {};
  vd weighted_sum = {};
  std::size_t taken = 0;
  for (const place p : g.places) {
    // The lanes past the group's hold the next sample's values, which
    // nothing reads back.
    vd x;
    std::memcpy(&x, values + p.at * used, sizeof x);
    const vm valid = x == x;
    vd weight;
    for (std::size_t l = 0; l < Lanes; ++l) weight[l] = weights[p.at];
    const vm weighs = valid & (weight > 0);
    const vd weighted = weight * x;
    // A sample drawn m times counts m times, one place after another.
    for (std::uint32_t copy = 0; copy < p.copies; ++copy) {
      count = valid ? count + 1 : count;
      sum = valid ? sum + x : sum;
      weight_sum = weighs ? weight_sum + weight : weight_sum;
      weighted_sum = weighs ? weighted_sum + weighted : weighted_sum;
      const std::size_t at = used * taken++;
      std::memcpy(counts + at, &count, sizeof count);
      std::memcpy(sums + at, &sum, sizeof sum);
      std::memcpy(weight_sums + at, &weight_sum, sizeof weight_sum);
      std::memcpy(weighted_sums + at, &weighted_sum, sizeof weighted_sum);
    }
  }
  add_list<Lanes>(g.mean, g.sums, g.counts, taken, used, g.numerator_room, g.denominator_room);
  add_list<Lanes>(g.weighted, g.weighted_sums, g.weight_sums, taken, used, g.numerator_room, g.denominator_room);
}

void predict_narrow(const group_prediction& g) { predict_group<2>(g); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) void predict_wide(const group_prediction& g) { predict_group<4>(g); }
#else
void predict_wide(const group_prediction& g) { predict_group<2>(g); }
#endif

}  // namespace

void run_bootstrap(const bootstrap_settings& settings, std::size_t modern_samples, const bootstrap_targets& targets,
                   const std::vector<numeric_variable>& variables, bool similarity, bootstrap_figures& figures,
                   worker_pool& pool, const std::atomic<bool>* cancel, instruction_set set) {
  const std::size_t n = modern_samples;
  const std::size_t k = figures.most();
  if (settings.cycles == 0 || n == 0 || targets.count == 0 || k == 0) return;
  const std::size_t candidates = targets.modern ? n - 1 : n;
  // A group of cycles' counts at a time (at most 8 MB of them), so that a
  // target walks its head through the whole group while it is in cache.
  const std::size_t group = std::min(std::clamp<std::size_t>((std::size_t{8} << 20) / (4 * n), 1, 256), settings.cycles);
  drawn_counts counts(n, group, pool.size());
  std::vector<walker> walkers(static_cast<std::size_t>(pool.size()));
  std::size_t most_ks = 0;
  for (const std::vector<std::size_t>& list : figures.ks()) most_ks = std::max(most_ks, list.size());
  for (walker& w : walkers) {
    w.places.resize(k);
    // The lanes of the last place and of the last vector of means run
    // past the group's entries.
    for (std::vector<double>* sums : {&w.sums, &w.counts, &w.weighted_sums, &w.weight_sums}) {
      sums->resize((k + 1) * most_side_by_side);
    }
    w.numerator_room.resize((most_ks + 1) * most_side_by_side);
    w.denominator_room.resize((most_ks + 1) * most_side_by_side);
  }
  bootstrap_draws draws(n, settings.seed);
  const bool wide = set == instruction_set::avx2;
  const std::vector<variable_group> groups = variable_groups(figures, variables.size(), wide ? 4 : 2);

  auto predict = [&](walker& w, std::size_t t, std::size_t cycle, std::span<const comparison> head) {
    if (targets.modern && counts.of(t, cycle) > 0) return;  // in the bag: no prediction
    drawn_head drawn = drawn_places(head, counts, cycle, k, w.places.data());
    const bool whole = drawn.filled < k && head.size() < candidates;
    if (whole) {
      if (w.whole_target != t) {
        w.whole = targets.whole(t);
        w.whole_target = t;
      }
      drawn = drawn_places(w.whole, counts, cycle, k, w.places.data());
      // Tables of the places kept alone, in their order.
      std::vector<comparison> kept;
      for (std::size_t q = 0; q < drawn.kept; ++q) {
        kept.push_back(w.whole[w.places[q].at]);
        w.places[q].at = static_cast<std::uint32_t>(q);
      }
      w.whole_tables.fill(kept, groups, variables, similarity);
    }
    const std::span<const place> places(w.places.data(), drawn.kept);
    const prediction_tables& tables = whole ? w.whole_tables : w.head;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      group_prediction& prediction = w.predictions[g];
      prediction.places = places;
      prediction.values = tables.values.data() + tables.starts[g];
      prediction.weights = tables.weights.data();
      if (wide) {
        predict_wide(prediction);
      } else {
        predict_narrow(prediction);
      }
    }
  };

  for (std::size_t first = 0; first < settings.cycles; first += group) {
    const std::size_t cycles = std::min(group, settings.cycles - first);
    counts.fill(draws, n, cycles, pool);
    check_cancel(cancel);
    pool.run(targets.count, 64, [&](int worker, std::size_t begin, std::size_t end) {
      walker& w = walkers[static_cast<std::size_t>(worker)];
      for (std::size_t t = begin; t < end; ++t) {
        // The head, its weights and its figures once for all the group's
        // cycles.
        const std::span<const comparison> head = targets.head(t);
        w.head.fill(head, groups, variables, similarity);
        w.entry_figures.clear();
        for (const variable_group& g : groups) {
          for (int e = 0; e < 2; ++e) {
            const std::size_t ks = figures.ks()[g.first * 2 + static_cast<std::size_t>(e)].size();
            for (std::size_t i = 0; i < ks; ++i) {
              for (std::size_t l = 0; l < g.used; ++l) w.entry_figures.push_back(&figures.at(t, g.first + l, e, i));
            }
          }
        }
        w.predictions.clear();
        std::size_t entry = 0;
        for (const variable_group& g : groups) {
          const std::vector<std::size_t>& mean_ks = figures.ks()[g.first * 2];
          const std::vector<std::size_t>& weighted_ks = figures.ks()[g.first * 2 + 1];
          running_figure* const* mean_figures = w.entry_figures.data() + entry;
          entry += g.used * mean_ks.size();
          running_figure* const* weighted_figures = w.entry_figures.data() + entry;
          entry += g.used * weighted_ks.size();
          w.predictions.push_back({{}, nullptr, nullptr, g.used, {&mean_ks, g.means_in_a_row, mean_figures},
                                   {&weighted_ks, g.weighted_in_a_row, weighted_figures}, w.sums.data(),
                                   w.counts.data(), w.weighted_sums.data(), w.weight_sums.data(),
                                   w.numerator_room.data(), w.denominator_room.data()});
        }
        for (std::size_t c = 0; c < cycles; ++c) predict(w, t, c, head);
      }
    });
  }
}

double modern_bootstrap::s2_at(std::size_t v, int e, std::size_t k) const {
  const std::size_t list = v * 2 + static_cast<std::size_t>(e);
  const auto found = std::lower_bound(ks[list].begin(), ks[list].end(), k);
  if (found == ks[list].end() || *found != k) return not_a_number;
  return s2[list][static_cast<std::size_t>(found - ks[list].begin())];
}

namespace {

// The bootstrap row of variable v and estimator e at the figures' i-th k.
evaluation_row bootstrap_row(const bootstrap_figures& figures, const numeric_variable& variable, std::size_t v,
                             int e, std::size_t i) {
  const std::vector<double>& observed = variable.figures;
  const std::size_t samples = observed.size();
  // b_j, the mean of sample j's out-of-bag predictions, against its
  // value; s1_j, their deviation, wherever it has one.
  error_sums sums;
  double s1_squares = 0;
  std::size_t s1_count = 0;
  for (std::size_t j = 0; j < samples; ++j) {
    const running_figure& f = figures.at(j, v, e, i);
    if (f.count > 0 && !std::isnan(observed[j])) sums.first(f.average(), observed[j]);
    if (f.count > 1) {
      const double s1_j = f.deviation();
      s1_squares += s1_j * s1_j;
      ++s1_count;
    }
  }
  for (std::size_t j = 0; j < samples; ++j) {
    const running_figure& f = figures.at(j, v, e, i);
    if (f.count > 0 && !std::isnan(observed[j])) sums.second(f.average(), observed[j]);
  }
  const std::size_t k = figures.ks()[v * 2 + static_cast<std::size_t>(e)][i];
  evaluation_row row{variable.name, e == 1, k, not_a_number, not_a_number, not_a_number, not_a_number, 0, false};
  sums.fill(row);
  row.cross_validation = "bootstrap";
  row.s2 = row.rmsep;  // the root mean squared error of the b_j
  row.s1 = s1_count > 0 ? std::sqrt(s1_squares / static_cast<double>(s1_count)) : not_a_number;
  row.rmsep = root_sum_of_squares(row.s1, row.s2);
  return row;
}

}  // namespace

modern_bootstrap summarize_modern(const bootstrap_figures& figures, const std::vector<numeric_variable>& variables,
                                  std::size_t depth, worker_pool* pool) {
  modern_bootstrap result;
  result.ks = figures.ks();
  // Each row's sums run over the samples in order, a row to a worker: the
  // same rows for every thread count.
  std::vector<std::pair<std::size_t, std::size_t>> lists_and_ks;  // (v * 2 + e, i)
  for (std::size_t list = 0; list < 2 * variables.size(); ++list) {
    for (std::size_t i = 0; i < result.ks[list].size(); ++i) lists_and_ks.emplace_back(list, i);
  }
  std::vector<evaluation_row> rows(lists_and_ks.size());
  for_each_large_item(pool, rows.size(), [&](int, std::size_t r) {
    const auto [list, i] = lists_and_ks[r];
    rows[r] = bootstrap_row(figures, variables[list / 2], list / 2, static_cast<int>(list % 2), i);
  });
  std::size_t r = 0;
  for (std::size_t list = 0; list < 2 * variables.size(); ++list) {
    std::vector<double>& s2 = result.s2.emplace_back();
    const std::size_t block = result.rows.size();
    for (std::size_t i = 0; i < result.ks[list].size(); ++i, ++r) {
      s2.push_back(rows[r].s2);
      if (rows[r].k <= depth) result.rows.push_back(std::move(rows[r]));
    }
    mark_best(result.rows, block, result.rows.size());
  }
  return result;
}

std::vector<std::vector<std::size_t>> bootstrap_ks(const analog_counts& counts) {
  std::vector<std::vector<std::size_t>> ks;
  for (std::size_t v = 0; v < counts.mean.size(); ++v) {
    for (std::size_t k : {counts.mean[v], counts.weighted[v]}) {
      ks.emplace_back();
      if (k > 0) ks.back().push_back(k);
    }
  }
  return ks;
}

std::vector<bootstrap_estimate> fossil_estimates(const bootstrap_figures& figures, std::size_t t,
                                                 const modern_bootstrap& modern, const analog_counts& counts) {
  std::vector<bootstrap_estimate> estimates;
  for (std::size_t v = 0; v < counts.mean.size(); ++v) {
    for (int e = 0; e < 2; ++e) {
      if (figures.ks()[v * 2 + static_cast<std::size_t>(e)].empty()) {
        estimates.push_back({not_a_number, not_a_number, not_a_number});
        continue;
      }
      const running_figure& f = figures.at(t, v, e, 0);
      const double s1 = f.deviation();
      const std::size_t k = e == 0 ? counts.mean[v] : counts.weighted[v];
      estimates.push_back({f.average(), s1, root_sum_of_squares(s1, modern.s2_at(v, e, k))});
    }
  }
  return estimates;
}

namespace {

std::vector<comparison> ranked_all(const std::vector<double>& distances, std::size_t left_out, bool similarity) {
  const std::size_t n = distances.size();
  best_selection selection(n, similarity);
  selection.start();
  const std::size_t before = std::min(left_out, n);
  selection.feed(distances.data(), before, 0);
  if (before + 1 < n) {
    selection.feed(distances.data() + before + 1, n - before - 1, static_cast<std::int32_t>(before + 1));
  }
  std::vector<comparison> ranked(n);
  ranked.resize(selection.finish(ranked.data()));
  return ranked;
}

}  // namespace

std::vector<comparison> whole_modern_ranking(const modern_set& set, std::size_t row) {
  std::vector<double> distances(set.size());
  set.distances_from(row, 0, distances);
  return ranked_all(distances, row, set.run().similarity());
}

fossil_rankings::fossil_rankings(const loaded_run& run) : run_(run) {
  for (std::size_t b = 0; b < run.fossil_bases().size(); ++b) {
    const data_base& fossil = *run.fossil_bases()[b];
    std::vector<match_table>& tables = tables_.emplace_back();
    // The search has warned about these pairs already.
    for (const auto& modern : run.modern_bases()) tables.push_back(build_match_table(fossil, *modern, false));
    for (const sample& s : fossil.samples) {
      fossils_.push_back(&s);
      base_of_.push_back(b);
    }
  }
}

std::vector<comparison> fossil_rankings::whole(std::size_t fossil) const {
  const std::size_t n = run_.modern_count();
  const std::vector<match_table>& tables = tables_[base_of_[fossil]];
  std::vector<double> distances(n);
  for (std::size_t j = 0; j < n; ++j) {
    distances[j] = run_.measure().reference(*fossils_[fossil], run_.modern_sample(j), tables[run_.modern_base_of(j)]);
  }
  return ranked_all(distances, n, run_.similarity());
}

std::size_t fossil_bootstrap_depth(const analog_counts& counts, std::size_t modern_samples) {
  return bootstrap_head(counts.most(), modern_samples);
}

std::vector<std::vector<bootstrap_estimate>> bootstrap_fossils(
    const loaded_run& run, std::size_t fossils, const std::function<std::span<const comparison>(std::size_t)>& head,
    const std::vector<numeric_variable>& variables, const analog_counts& counts, const modern_bootstrap& modern,
    const bootstrap_settings& settings, worker_pool& pool, const std::atomic<bool>* cancel) {
  const fossil_rankings rankings(run);
  // A sample without any value is predicted from no analog, in no cycle.
  const std::vector<bool> valued = fossils_with_values(run, fossils);
  bootstrap_targets targets;
  targets.count = fossils;
  targets.head = [&](std::size_t t) { return valued[t] ? head(t) : std::span<const comparison>(); };
  targets.whole = [&](std::size_t t) { return valued[t] ? rankings.whole(t) : std::vector<comparison>(); };
  bootstrap_figures figures(fossils, bootstrap_ks(counts));
  run_bootstrap(settings, run.modern_count(), targets, variables, run.similarity(), figures, pool, cancel);
  std::vector<std::vector<bootstrap_estimate>> estimates;
  estimates.reserve(fossils);
  for (std::size_t t = 0; t < fossils; ++t) estimates.push_back(fossil_estimates(figures, t, modern, counts));
  return estimates;
}

}  // namespace turvek
