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

std::size_t bootstrap_head(std::size_t k, std::size_t candidates) { return std::min(candidates, 2 * k + 32); }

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

// A drawn analog of a target in one cycle: its position, weight and the
// places it fills (its draws, or what is left of k).
struct place {
  std::int32_t position;
  double weight;
  std::uint32_t copies;
};

// The counts of a group of cycles, by modern sample, the cycles of one
// sample side by side: a target walking its head through the group's
// cycles keeps to a few cache lines per analog.
class drawn_counts {
 public:
  drawn_counts(std::size_t samples, std::size_t cycles, int workers)
      : cycles_(cycles), counts_(samples * cycles), scratch_(static_cast<std::size_t>(workers)) {}
  // The counts of the next cycles cycles' draws, each cycle on a worker
  // from its own first draw on: the draws are passed over once in turn
  // here, a fraction of the time it takes to count them. A cycle is
  // counted in a row of its own, which stays in cache, and then written to
  // its place in every sample's counts, in order.
  void fill(bootstrap_draws& draws, std::size_t samples, std::size_t cycles, worker_pool& pool) {
    starts_.clear();
    for (std::size_t c = 0; c < cycles; ++c) {
      starts_.push_back(draws);
      draws.skip(samples);
    }
    pool.for_each(cycles, 1, [&](int worker, std::size_t c) {
      std::vector<std::uint32_t>& row = scratch_[static_cast<std::size_t>(worker)];
      row.assign(samples, 0u);
      bootstrap_draws cycle = starts_[c];
      for (std::size_t d = 0; d < samples; ++d) ++row[cycle.draw()];
      for (std::size_t s = 0; s < samples; ++s) counts_[s * cycles_ + c] = row[s];
    });
  }
  std::uint32_t of(std::size_t position, std::size_t cycle) const { return counts_[position * cycles_ + cycle]; }

 private:
  std::size_t cycles_;
  std::vector<std::uint32_t> counts_;
  std::vector<bootstrap_draws> starts_;             // the draws as each cycle begins
  std::vector<std::vector<std::uint32_t>> scratch_;  // per worker, a cycle's counts
};

// The first drawn samples of ranked in a cycle, up to k places, into
// places (room for k) with weight_of(i) the weight of ranked[i]; returns
// the places kept and the places they fill. Every sample's place is
// written and kept only when the cycle drew it: about a third are not
// drawn, at random, which a branch guessed wrong often.
struct drawn_head {
  std::size_t kept;
  std::size_t filled;
};

template <typename Weight>
drawn_head drawn_places(std::span<const comparison> ranked, Weight weight_of, const drawn_counts& counts,
                        std::size_t cycle, std::size_t k, place* places) {
  std::size_t kept = 0;
  std::size_t filled = 0;
  // Each place kept fills one at least, so kept < k while filled is.
  for (std::size_t i = 0; i < ranked.size() && filled < k; ++i) {
    const std::uint32_t drawn = counts.of(static_cast<std::size_t>(ranked[i].modern_position), cycle);
    const std::uint32_t copies = static_cast<std::uint32_t>(std::min<std::size_t>(drawn, k - filled));
    places[kept] = {ranked[i].modern_position, weight_of(i), copies};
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
// mean's and weighted mean's alike.
struct variable_group {
  std::size_t first;
  std::size_t used;
};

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
    groups.push_back({v, 1});
  }
  return groups;
}

// The figures at one k of a group's lanes: running_figure::add where x is
// a number.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void add_figures(const double* at, running_figure* const (&figures)[most_side_by_side],
                                               std::size_t used, std::size_t i) {
  typedef typename lanes_of<Lanes>::vd vd;
  vd x;
  std::memcpy(&x, at, sizeof x);
  vd count;
  for (std::size_t l = 0; l < Lanes; ++l) count[l] = 1;
  vd mean = {};
  vd squares = {};
  for (std::size_t l = 0; l < used; ++l) {
    const running_figure& f = figures[l][i];
    count[l] = static_cast<double>(f.count + 1);
    mean[l] = f.mean;
    squares[l] = f.squares;
  }
  const vd delta = x - mean;
  const vd next_mean = mean + delta / count;
  const vd next_squares = squares + delta * (x - next_mean);
  for (std::size_t l = 0; l < used; ++l) {
    if (std::isnan(x[l])) continue;
    running_figure& f = figures[l][i];
    ++f.count;
    f.mean = next_mean[l];
    f.squares = next_squares[l];
  }
}

// What one prediction of a group's variables takes: its places (the
// cycle's), the group's lists of k and the target's figures at their first
// k, and room for Lanes means at each k of the lists.
struct group_prediction {
  std::span<const place> places;
  const std::vector<numeric_variable>& variables;
  const variable_group& group;
  const std::vector<std::size_t>& mean_ks;
  const std::vector<std::size_t>& weighted_ks;
  running_figure* mean_figures[most_side_by_side];
  running_figure* weighted_figures[most_side_by_side];
  double* means;
  double* weighted_means;
};

// One worker's room: the places of a cycle; the weights of the target's
// head and what predicting its variable groups takes, both once for a
// group of cycles; and the whole ranking of the last target whose head did
// not serve.
struct walker {
  std::vector<place> places;
  std::vector<double> weights;
  std::vector<group_prediction> predictions;
  std::vector<double> means;           // a variable group's at each k
  std::vector<double> weighted_means;  // and its weighted means
  std::size_t whole_target = std::numeric_limits<std::size_t>::max();
  std::vector<comparison> whole;
};

// One prediction of a group's variables: analog_sums per lane, and the
// figures at each k of the group's lists. The means at every k are taken
// first and the figures added after, so that the divisions of neighbouring
// ks do not wait for each other.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void predict_group(const group_prediction& g) {
  typedef typename lanes_of<Lanes>::vd vd;
  typedef typename lanes_of<Lanes>::vm vm;
  vd none;
  for (std::size_t l = 0; l < Lanes; ++l) none[l] = std::numeric_limits<double>::quiet_NaN();
  vd count = {};
  vd sum = {};
  vd weight_sum = {};
  vd weighted_sum = {};
  std::size_t next_mean = 0, next_weighted = 0;
  std::size_t taken = 0;
  for (const place& p : g.places) {
    vd x = none;
    for (std::size_t l = 0; l < g.group.used; ++l) {
      x[l] = g.variables[g.group.first + l].figures[static_cast<std::size_t>(p.position)];
    }
    const vm valid = x == x;
    vd weight;
    for (std::size_t l = 0; l < Lanes; ++l) weight[l] = p.weight;
    const vd weighted = weight * x;
    // A sample drawn m times counts m times, one place after another.
    for (std::uint32_t copy = 0; copy < p.copies; ++copy) {
      count = valid ? count + 1 : count;
      sum = valid ? sum + x : sum;
      if (p.weight > 0) {
        weight_sum = valid ? weight_sum + weight : weight_sum;
        weighted_sum = valid ? weighted_sum + weighted : weighted_sum;
      }
      ++taken;
      if (next_mean < g.mean_ks.size() && g.mean_ks[next_mean] == taken) {
        const vd mean = count > 0 ? sum / count : none;
        std::memcpy(g.means + Lanes * next_mean++, &mean, sizeof mean);
      }
      if (next_weighted < g.weighted_ks.size() && g.weighted_ks[next_weighted] == taken) {
        const vd mean = weight_sum > 0 ? weighted_sum / weight_sum : none;
        std::memcpy(g.weighted_means + Lanes * next_weighted++, &mean, sizeof mean);
      }
    }
  }
  for (std::size_t i = 0; i < next_mean; ++i) add_figures<Lanes>(g.means + Lanes * i, g.mean_figures, g.group.used, i);
  for (std::size_t i = 0; i < next_weighted; ++i) {
    add_figures<Lanes>(g.weighted_means + Lanes * i, g.weighted_figures, g.group.used, i);
  }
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
    w.means.resize(most_ks * most_side_by_side);
    w.weighted_means.resize(most_ks * most_side_by_side);
  }
  bootstrap_draws draws(n, settings.seed);
  const bool wide = set == instruction_set::avx2;
  const std::vector<variable_group> groups = variable_groups(figures, variables.size(), wide ? 4 : 2);

  auto predict = [&](walker& w, std::size_t t, std::size_t cycle, std::span<const comparison> head) {
    if (targets.modern && counts.of(t, cycle) > 0) return;  // in the bag: no prediction
    drawn_head drawn =
        drawn_places(head, [&](std::size_t i) { return w.weights[i]; }, counts, cycle, k, w.places.data());
    if (drawn.filled < k && head.size() < candidates) {
      if (w.whole_target != t) {
        w.whole = targets.whole(t);
        w.whole_target = t;
      }
      drawn = drawn_places(
          w.whole, [&](std::size_t i) { return analog_weight(w.whole[i].distance, similarity); }, counts, cycle, k,
          w.places.data());
    }
    const std::span<const place> places(w.places.data(), drawn.kept);
    for (group_prediction& prediction : w.predictions) {
      prediction.places = places;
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
        w.weights.resize(head.size());
        for (std::size_t i = 0; i < head.size(); ++i) w.weights[i] = analog_weight(head[i].distance, similarity);
        w.predictions.clear();
        for (const variable_group& g : groups) {
          const std::vector<std::size_t>& mean_ks = figures.ks()[g.first * 2];
          const std::vector<std::size_t>& weighted_ks = figures.ks()[g.first * 2 + 1];
          group_prediction& prediction = w.predictions.emplace_back(group_prediction{
              {}, variables, g, mean_ks, weighted_ks, {}, {}, w.means.data(), w.weighted_means.data()});
          for (std::size_t l = 0; l < g.used; ++l) {
            if (!mean_ks.empty()) prediction.mean_figures[l] = &figures.at(t, g.first + l, 0, 0);
            if (!weighted_ks.empty()) prediction.weighted_figures[l] = &figures.at(t, g.first + l, 1, 0);
          }
        }
        for (std::size_t c = 0; c < cycles; ++c) predict(w, t, c, head);
      }
    });
  }
}

double modern_bootstrap::s2_at(std::size_t v, int e, std::size_t k) const {
  const std::vector<double>& list = s2[v * 2 + static_cast<std::size_t>(e)];
  return k >= 1 && k <= list.size() ? list[k - 1] : not_a_number;
}

modern_bootstrap summarize_modern(const bootstrap_figures& figures, const std::vector<numeric_variable>& variables,
                                  std::size_t depth) {
  modern_bootstrap result;
  const std::size_t samples = variables.empty() ? 0 : variables[0].figures.size();
  for (std::size_t v = 0; v < variables.size(); ++v) {
    const std::vector<double>& observed = variables[v].figures;
    for (int e = 0; e < 2; ++e) {
      const std::vector<std::size_t>& ks = figures.ks()[v * 2 + static_cast<std::size_t>(e)];
      std::vector<double>& s2 = result.s2.emplace_back();
      const std::size_t block = result.rows.size();
      for (std::size_t i = 0; i < ks.size(); ++i) {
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
        evaluation_row row{variables[v].name, e == 1, ks[i], not_a_number, not_a_number, not_a_number,
                           not_a_number, 0, false};
        sums.fill(row);
        row.cross_validation = "bootstrap";
        row.s2 = row.rmsep;  // the root mean squared error of the b_j
        row.s1 = s1_count > 0 ? std::sqrt(s1_squares / static_cast<double>(s1_count)) : not_a_number;
        row.rmsep = root_sum_of_squares(row.s1, row.s2);
        s2.push_back(row.s2);
        if (ks[i] <= depth) result.rows.push_back(row);
      }
      mark_best(result.rows, block, result.rows.size());
    }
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
  bootstrap_targets targets;
  targets.count = fossils;
  targets.head = head;
  targets.whole = [&](std::size_t t) { return rankings.whole(t); };
  bootstrap_figures figures(fossils, bootstrap_ks(counts));
  run_bootstrap(settings, run.modern_count(), targets, variables, run.similarity(), figures, pool, cancel);
  std::vector<std::vector<bootstrap_estimate>> estimates;
  estimates.reserve(fossils);
  for (std::size_t t = 0; t < fossils; ++t) estimates.push_back(fossil_estimates(figures, t, modern, counts));
  return estimates;
}

}  // namespace turvek
