#include "measures/packed_measures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace turvek {

namespace {

bool is_missing(double value) { return value == missing_value; }

bool counts_presence(measure_kind kind) {
  return kind == measure_kind::jaccard || kind == measure_kind::bob || kind == measure_kind::sorensen ||
         kind == measure_kind::simple_matching;
}

}  // namespace

std::size_t packed_modern::group_bytes() const {
  std::size_t cells = static_cast<std::size_t>(pairs) * group_lanes;
  std::size_t bytes = values.empty() ? 0 : cells * sizeof(double);
  if (!present.empty()) bytes += cells;
  if (!valid.empty()) bytes += cells;
  if (!masks.empty()) bytes += cells * sizeof(std::int64_t);
  return bytes;
}

packed_modern pack_modern(measure_kind kind, const data_base& modern, const match_table& table, worker_pool& pool) {
  packed_modern packed;
  packed.kind = kind;
  packed.samples = modern.sample_count();
  while (static_cast<std::size_t>(packed.pairs) < table.size() && table[packed.pairs].fossil_index >= 0) {
    ++packed.pairs;
  }
  packed.groups = (packed.samples + group_lanes - 1) / group_lanes;
  const std::size_t pairs = static_cast<std::size_t>(packed.pairs);
  const std::size_t cells = static_cast<std::size_t>(packed.groups) * pairs * group_lanes;

  std::atomic<bool> any_missing_value = false;
  pool.run(static_cast<std::size_t>(packed.samples), 256, [&](int, std::size_t first, std::size_t last) {
    bool missing = false;
    for (std::size_t s = first; s < last; ++s) {
      const std::vector<double>& y = modern.samples[s].values;
      for (std::size_t k = 0; k < pairs; ++k) missing |= is_missing(y[table[k].modern_index]);
    }
    if (missing) any_missing_value = true;
  });
  const bool any_missing = any_missing_value;
  // Left uninitialized here: the loop below writes every cell, each group
  // in the thread that packs it.
  const bool presence = counts_presence(kind);
  if (presence) {
    packed.present.resize(cells);
  } else {
    packed.values.resize(cells);
  }
  // Lane masks for the sums, whole words: a load, no widening.
  if (any_missing && presence) packed.valid.resize(cells);
  if (any_missing && !presence) packed.masks.resize(cells);
  packed.group_complete.assign(packed.groups, 1);
  packed.group_finite.assign(packed.groups, 1);
  const bool correlation_sums = kind == measure_kind::correlation;
  if (correlation_sums) {
    packed.sum_y.assign(packed.samples, 0.0);
    packed.sum_yy.assign(packed.samples, 0.0);
  }

  pool.for_each(static_cast<std::size_t>(packed.groups), 16, [&](int, std::size_t group_index) {
    const int group = static_cast<int>(group_index);
    const std::size_t first_cell = static_cast<std::size_t>(group) * pairs * group_lanes;
    for (int lane = 0; lane < group_lanes; ++lane) {
      const int s = group * group_lanes + lane;
      const std::vector<double>* y = s < packed.samples ? &modern.samples[static_cast<std::size_t>(s)].values : nullptr;
      double sy = 0.0;
      double syy = 0.0;
      for (std::size_t k = 0; k < pairs; ++k) {
        const std::size_t cell = first_cell + k * group_lanes + static_cast<std::size_t>(lane);
        // Lanes past the last sample hold 0, as if present and not missing.
        const double value = y != nullptr ? (*y)[table[k].modern_index] : 0.0;
        const bool missing = is_missing(value);
        if (missing) packed.group_complete[group] = 0;
        if (presence) {
          if (any_missing) packed.valid[cell] = missing ? 0 : 1;
          packed.present[cell] = !missing && value != 0.0 ? 1 : 0;
          continue;
        }
        if (any_missing) packed.masks[cell] = missing ? 0 : -1;
        const double packed_value = missing ? 0.0 : kind == measure_kind::squared_chord ? signed_sqrt(value) : value;
        packed.values[cell] = packed_value;
        if (!std::isfinite(packed_value)) packed.group_finite[group] = 0;
        // The reference sums of correlation, in table order.
        if (correlation_sums) {
          sy += value;
          syy += value * value;
        }
      }
      if (correlation_sums && y != nullptr) {
        packed.sum_y[static_cast<std::size_t>(s)] = sy;
        packed.sum_yy[static_cast<std::size_t>(s)] = syy;
      }
    }
  });
  return packed;
}

void prepared_fossil::reserve(std::size_t pairs) {
  all.reserve(pairs);
  taking_part.reserve(pairs);
  nonzero.reserve(pairs);
  present.reserve(pairs);
  absent.reserve(pairs);
  not_present.reserve(pairs);
}

void prepared_fossil::prepare(measure_kind kind, const sample& fossil, const match_table& table) {
  all.clear();
  taking_part.clear();
  nonzero.clear();
  present.clear();
  absent.clear();
  not_present.clear();
  complete = true;
  finite = true;
  n = 0;
  sx = 0.0;
  sxx = 0.0;
  for (std::size_t k = 0; k < table.size() && table[k].fossil_index >= 0; ++k) {
    const std::int32_t pair = static_cast<std::int32_t>(k);
    const double x = fossil.values[table[k].fossil_index];
    if (is_missing(x)) {
      complete = false;
      not_present.push_back(pair);
      all.push_back(fossil_term{pair, 1, 0.0, 0});
      continue;
    }
    if (x != 0.0) {
      present.push_back(pair);
    } else {
      absent.push_back(pair);
      not_present.push_back(pair);
    }
    const double value = kind == measure_kind::squared_chord ? signed_sqrt(x) : x;
    const fossil_term term{pair, value == 0.0 ? 1 : 0, value, -1};
    all.push_back(term);
    taking_part.push_back(term);
    if (!term.zero) nonzero.push_back(term);
    finite = finite && std::isfinite(x);
    ++n;
    sx += x;
    sxx += x * x;
  }
}

namespace {

// GCC vector extensions: four doubles, operated on lane by lane with the
// IEEE semantics of the scalar operations. The kernels are compiled once
// for each instruction set.
typedef double vd __attribute__((vector_size(32)));
typedef std::int64_t vm __attribute__((vector_size(32)));
typedef std::uint8_t vb16 __attribute__((vector_size(16)));
typedef std::uint16_t vu16 __attribute__((vector_size(32)));

constexpr int vector_lanes = 4;
constexpr int group_vectors = group_lanes / vector_lanes;

// Vectors travel by reference: a vector argument or result would have a
// calling convention that differs between the instruction sets.
[[gnu::always_inline]] inline void load(vd& v, const double* p) { std::memcpy(&v, p, sizeof v); }

// Vector by vector: one copy of the whole array would go through memory.
template <int Count>
[[gnu::always_inline]] inline void store(double* p, const vd (&v)[Count]) {
  for (int i = 0; i < Count; ++i) std::memcpy(p + i * vector_lanes, &v[i], sizeof v[i]);
}

[[gnu::always_inline]] inline void load_mask(vm& mask, const std::int64_t* masks) {
  std::memcpy(&mask, masks, sizeof mask);
}

// Lanes outside the mask become +0.
[[gnu::always_inline]] inline void keep(vd& v, const vm& mask) {
  v = __builtin_bit_cast(vd, __builtin_bit_cast(vm, v) & mask);
}

[[gnu::always_inline]] inline void absolute(vd& v) {
  const vm magnitude = vm{} + 0x7fffffffffffffff;
  keep(v, magnitude);
}

// The per-pair terms, each written as its measure in measures.cpp writes it.
struct absolute_difference {
  [[gnu::always_inline]] static void term(vd& t, const fossil_term& f, const vd& y) {
    t = f.x - y;
    absolute(t);
  }
};

// squared_euclidean and euclidean; squared_chord on the signed roots.
struct squared_difference {
  [[gnu::always_inline]] static void term(vd& t, const fossil_term& f, const vd& y) {
    t = f.x - y;
    t = t * t;
  }
};

struct canberra_term {
  [[gnu::always_inline]] static void term(vd& t, const fossil_term& f, const vd& y) {
    if (f.zero) {
      // x is 0, so x - y is -y and x + y is y: the term is |-y / y|, that
      // is 1, or not a number for an infinite or not-a-number y, which
      // y - y gives as the division would; 0 where y is 0.
      vd one = vd{} + 1.0;
      keep(one, y != 0.0);
      t = one + (y - y);
      absolute(t);
      return;
    }
    const vd total = f.x + y;
    t = (f.x - y) / total;
    absolute(t);
    keep(t, total != 0.0);
  }
};

struct chisquared_term {
  [[gnu::always_inline]] static void term(vd& t, const fossil_term& f, const vd& y) {
    const vd total = f.x + y;
    const vd difference = f.x - y;
    t = difference * difference / total;
    keep(t, total != 0.0);
  }
};

struct product_term {
  [[gnu::always_inline]] static void term(vd& t, const fossil_term& f, const vd& y) { t = f.x * y; }
};

// The sums of one group for Fossils fossil samples whose lists name the
// same pairs (so one load of a modern row serves them all). Each lane is
// one pair of samples with one accumulator, and its terms are added one at
// a time in match-table order, exactly as the reference sum adds them. A
// term left out (a missing value, modern with YMasks, fossil with XMasks)
// adds +0, which leaves every sum as it is: a sum that starts at +0 never
// becomes -0.
template <typename Term, int Fossils, bool YMasks, bool XMasks>
[[gnu::always_inline]] inline void sum_group(const double* rows, const std::int64_t* masks,
                                             const fossil_term* const (&terms)[Fossils], std::size_t count,
                                             double (&lanes)[Fossils][group_lanes]) {
  vd sum[Fossils][group_vectors] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = static_cast<std::size_t>(terms[0][i].pair) * group_lanes;

    for (int v = 0; v < group_vectors; ++v) {
      vd y;
      load(y, rows + offset + v * vector_lanes);
      vm y_mask;
      if constexpr (YMasks) load_mask(y_mask, masks + offset + v * vector_lanes);
      for (int f = 0; f < Fossils; ++f) {
        vd t;
        Term::term(t, terms[f][i], y);
        if constexpr (YMasks) keep(t, y_mask);
        if constexpr (XMasks) {
          const std::int64_t m = terms[f][i].mask;
          keep(t, vm{m, m, m, m});
        }
        sum[f][v] += t;
      }
    }
  }
  for (int f = 0; f < Fossils; ++f) store(lanes[f], sum[f]);
}

struct group_view {
  const double* rows;
  const std::uint8_t* present;
  // nullptr when no value of the group is missing.
  const std::uint8_t* valid;
  const std::int64_t* masks;
  bool finite;
  int first_sample;
  int at;     // where its first sample goes in the output
  int count;  // samples in the group
};

group_view view_of(const packed_modern& modern, int group, int first_group) {
  const std::size_t offset = static_cast<std::size_t>(group) * modern.pairs * group_lanes;
  group_view view;
  view.rows = modern.values.empty() ? nullptr : modern.values.data() + offset;
  view.present = modern.present.empty() ? nullptr : modern.present.data() + offset;
  const bool complete = modern.group_complete[group] != 0;
  view.valid = complete || modern.valid.empty() ? nullptr : modern.valid.data() + offset;
  view.masks = complete || modern.masks.empty() ? nullptr : modern.masks.data() + offset;
  view.finite = modern.group_finite[group] != 0;
  view.first_sample = group * group_lanes;
  view.at = (group - first_group) * group_lanes;
  view.count = std::min(group_lanes, modern.samples - view.first_sample);
  return view;
}

// The sums of groups [first_group, last_group) for one fossil sample, or
// for two at once: two without missing values walk their pairs that take
// part, any other two every pair of the table with their missing values
// masked out.
template <typename Term, int Fossils, typename Finish>
[[gnu::always_inline]] inline void sum_groups(const packed_modern& modern,
                                              const prepared_fossil* const (&fossils)[Fossils], bool skip_zeros,
                                              int first_group, int last_group, double* const (&out)[Fossils],
                                              Finish finish) {
  bool complete = true;
  for (int f = 0; f < Fossils; ++f) complete = complete && fossils[f]->complete;
  const bool x_masks = Fossils > 1 && !complete;
  alignas(32) double lanes[Fossils][group_lanes];
  for (int g = first_group; g < last_group; ++g) {
    const group_view view = view_of(modern, g, first_group);
    // A fossil value 0 makes a product term ±0, which changes no sum, as
    // long as the modern value is finite.
    const bool nonzero = Fossils == 1 && skip_zeros && view.finite;
    const fossil_term* terms[Fossils];
    for (int f = 0; f < Fossils; ++f) {
      terms[f] = (nonzero ? fossils[f]->nonzero : x_masks ? fossils[f]->all : fossils[f]->taking_part).data();
    }
    const std::size_t count =
        (nonzero ? fossils[0]->nonzero : x_masks ? fossils[0]->all : fossils[0]->taking_part).size();
    if (view.masks == nullptr) {
      if (x_masks) {
        sum_group<Term, Fossils, false, true>(view.rows, nullptr, terms, count, lanes);
      } else {
        sum_group<Term, Fossils, false, false>(view.rows, nullptr, terms, count, lanes);
      }
    } else if (x_masks) {
      sum_group<Term, Fossils, true, true>(view.rows, view.masks, terms, count, lanes);
    } else {
      sum_group<Term, Fossils, true, false>(view.rows, view.masks, terms, count, lanes);
    }
    for (int f = 0; f < Fossils; ++f) {
      for (int l = 0; l < group_lanes; ++l) lanes[f][l] = finish(lanes[f][l]);
      std::copy(lanes[f], lanes[f] + view.count, out[f] + view.at);
    }
  }
}

// What a sum becomes: itself, or its square root for euclidean. Types of
// their own, so that the lane loops inline them.
struct unchanged {
  double operator()(double sum) const { return sum; }
};
struct root {
  double operator()(double sum) const { return std::sqrt(sum); }
};

// correlation_value of measures.cpp for the lanes of a group, operation for
// operation, four at a time.
struct correlation_sums {
  alignas(32) double n[group_lanes];
  alignas(32) double sx[group_lanes];
  alignas(32) double sy[group_lanes];
  alignas(32) double sxx[group_lanes];
  alignas(32) double syy[group_lanes];
  alignas(32) double sxy[1][group_lanes];  // as sum_group writes it
};

[[gnu::always_inline]] inline void correlation_values(const correlation_sums& sums, double* out, int count) {
  alignas(32) double values[group_lanes];
  for (int at = 0; at < group_lanes; at += vector_lanes) {
    vd n, sx, sy, sxx, syy, sxy;
    load(n, sums.n + at);
    load(sx, sums.sx + at);
    load(sy, sums.sy + at);
    load(sxx, sums.sxx + at);
    load(syy, sums.syy + at);
    load(sxy, sums.sxy[0] + at);
    const vd vx = sxx - sx * sx / n;
    const vd vy = syy - sy * sy / n;
    const vd spread = vx * vy;
    vd root;
    for (int l = 0; l < vector_lanes; ++l) root[l] = std::sqrt(spread[l]);
    vd value = (sxy - sx * sy / n) / root;
    // 0 without pairs, or without spread on either side (not-a-number
    // included).
    keep(value, (n != 0.0) & (vx > 0.0) & (vy > 0.0));
    std::memcpy(values + at, &value, sizeof value);
  }
  std::copy(values, values + count, out);
}

// The sums of y, y * y and x * y over the fossil sample's pairs that take
// part. In a group with missing values a missing y is packed as +0, which
// adds nothing to the first two; x * 0 is ±0 for a finite x and changes no
// sum either, so only an infinite or not-a-number x needs the products
// masked.
template <bool MaskProducts>
[[gnu::always_inline]] inline void y_sums(const group_view& view, const prepared_fossil& fossil,
                                          correlation_sums& sums) {
  vd vsy[group_vectors] = {};
  vd vsyy[group_vectors] = {};
  vd vsxy[group_vectors] = {};
  for (const fossil_term& f : fossil.taking_part) {
    const std::size_t offset = static_cast<std::size_t>(f.pair) * group_lanes;
    for (int v = 0; v < group_vectors; ++v) {
      vd y;
      load(y, view.rows + offset + v * vector_lanes);
      vd xy = f.x * y;
      if constexpr (MaskProducts) {
        vm valid;
        load_mask(valid, view.masks + offset + v * vector_lanes);
        keep(xy, valid);
      }
      vsy[v] += y;
      vsyy[v] += y * y;
      vsxy[v] += xy;
    }
  }
  store(sums.sy, vsy);
  store(sums.syy, vsyy);
  store(sums.sxy[0], vsxy);
}

// correlation: the five sums and the count, per lane, in table order.
[[gnu::always_inline]] inline void correlation_groups(const packed_modern& modern, const prepared_fossil& fossil,
                                                      int first_group, int last_group, double* out) {
  correlation_sums sums;
  for (int g = first_group; g < last_group; ++g) {
    const group_view view = view_of(modern, g, first_group);
    if (view.masks == nullptr) {
      // The fossil sample decides which pairs take part, for every lane.
      std::fill(sums.n, sums.n + group_lanes, static_cast<double>(fossil.n));
      std::fill(sums.sx, sums.sx + group_lanes, fossil.sx);
      std::fill(sums.sxx, sums.sxx + group_lanes, fossil.sxx);
    }
    if (view.masks == nullptr && fossil.complete) {
      // Every pair takes part: the modern sums are the packed ones; only
      // x * y is left per lane.
      for (int l = 0; l < group_lanes; ++l) {
        sums.sy[l] = l < view.count ? modern.sum_y[static_cast<std::size_t>(view.first_sample + l)] : 0.0;
        sums.syy[l] = l < view.count ? modern.sum_yy[static_cast<std::size_t>(view.first_sample + l)] : 0.0;
      }
      const std::vector<fossil_term>& terms = view.finite ? fossil.nonzero : fossil.taking_part;
      const fossil_term* const term_lists[1] = {terms.data()};
      sum_group<product_term, 1, false, false>(view.rows, nullptr, term_lists, terms.size(), sums.sxy);
    } else if (view.masks == nullptr) {
      y_sums<false>(view, fossil, sums);
    } else {
      // Missing values: every sum per lane, in two walks of three sums
      // each to stay within the registers; the count in integer lanes.
      if (fossil.finite) {
        y_sums<false>(view, fossil, sums);
      } else {
        y_sums<true>(view, fossil, sums);
      }
      vm count[group_vectors] = {};
      vd vsx[group_vectors] = {};
      vd vsxx[group_vectors] = {};
      for (const fossil_term& f : fossil.taking_part) {
        const std::size_t offset = static_cast<std::size_t>(f.pair) * group_lanes;
        const double square = f.x * f.x;
        for (int v = 0; v < group_vectors; ++v) {
          vm valid;
          load_mask(valid, view.masks + offset + v * vector_lanes);
          vd x = {f.x, f.x, f.x, f.x};
          vd xx = {square, square, square, square};
          keep(x, valid);
          keep(xx, valid);
          count[v] -= valid;
          vsx[v] += x;
          vsxx[v] += xx;
        }
      }
      store(sums.sx, vsx);
      store(sums.sxx, vsxx);
      for (int v = 0; v < group_vectors; ++v) {
        for (int l = 0; l < vector_lanes; ++l) sums.n[v * vector_lanes + l] = static_cast<double>(count[v][l]);
      }
    }
    correlation_values(sums, out + view.at, view.count);
  }
}

// Per lane, how many of the listed rows have the flag set. Counted in 16-bit
// lanes, flushed before they could overflow.
[[gnu::always_inline]] inline void count_rows(const std::uint8_t* flags, const std::vector<std::int32_t>& pairs,
                                              int counts[group_lanes]) {
  std::fill(counts, counts + group_lanes, 0);
  constexpr std::size_t flush_every = 65535;
  for (std::size_t start = 0; start < pairs.size(); start += flush_every) {
    const std::size_t end = std::min(pairs.size(), start + flush_every);
    vu16 sum = {};
    for (std::size_t i = start; i < end; ++i) {
      vb16 row;
      std::memcpy(&row, flags + static_cast<std::size_t>(pairs[i]) * group_lanes, sizeof row);
      sum += __builtin_convertvector(row, vu16);
    }
    for (int l = 0; l < group_lanes; ++l) counts[l] += sum[l];
  }
}

// The presence counts a, b, c, d of every lane, as measures.cpp counts them.
[[gnu::always_inline]] inline void presence_groups(const packed_modern& modern, const prepared_fossil& fossil,
                                                   int first_group, int last_group, double* out) {
  int a[group_lanes];
  int b[group_lanes];
  int c[group_lanes];
  int d[group_lanes];
  const int present_count = static_cast<int>(fossil.present.size());
  const int absent_count = static_cast<int>(fossil.absent.size());
  for (int g = first_group; g < last_group; ++g) {
    const group_view view = view_of(modern, g, first_group);
    count_rows(view.present, fossil.present, a);
    if (modern.kind == measure_kind::sorensen) {
      // Every pair counts, a missing value as absent.
      count_rows(view.present, fossil.not_present, c);
      for (int l = 0; l < view.count; ++l) {
        out[view.at + l] = count_ratio(2 * a[l], 2 * a[l] + (present_count - a[l]) + c[l]);
      }
      continue;
    }
    count_rows(view.present, fossil.absent, c);
    if (view.valid == nullptr) {
      for (int l = 0; l < group_lanes; ++l) {
        b[l] = present_count - a[l];
        d[l] = absent_count - c[l];
      }
    } else {
      // Only the pairs whose modern value is not missing take part.
      count_rows(view.valid, fossil.present, b);
      count_rows(view.valid, fossil.absent, d);
      for (int l = 0; l < group_lanes; ++l) {
        b[l] -= a[l];
        d[l] -= c[l];
      }
    }
    for (int l = 0; l < view.count; ++l) {
      double value = 0.0;
      switch (modern.kind) {
        case measure_kind::jaccard:
          value = count_ratio(a[l], a[l] + b[l] + c[l]);
          break;
        case measure_kind::bob:
          value = count_ratio(a[l], a[l] + b[l]);
          break;
        default:
          value = count_ratio(a[l] + d[l], a[l] + b[l] + c[l] + d[l]);
          break;
      }
      out[view.at + l] = value;
    }
  }
}

// The plain sums over the fossil sample's pairs, for one fossil sample or
// two.
template <int Fossils>
[[gnu::always_inline]] inline bool sum_measure(const packed_modern& modern,
                                               const prepared_fossil* const (&fossils)[Fossils], int first_group,
                                               int last_group, double* const (&out)[Fossils]) {
  switch (modern.kind) {
    case measure_kind::manhattan:
      sum_groups<absolute_difference, Fossils>(modern, fossils, false, first_group, last_group, out, unchanged{});
      return true;
    case measure_kind::euclidean:
      sum_groups<squared_difference, Fossils>(modern, fossils, false, first_group, last_group, out, root{});
      return true;
    case measure_kind::squared_euclidean:
    case measure_kind::squared_chord:
      sum_groups<squared_difference, Fossils>(modern, fossils, false, first_group, last_group, out, unchanged{});
      return true;
    case measure_kind::canberra:
      sum_groups<canberra_term, Fossils>(modern, fossils, false, first_group, last_group, out, unchanged{});
      return true;
    case measure_kind::squared_chisquared:
      sum_groups<chisquared_term, Fossils>(modern, fossils, false, first_group, last_group, out, unchanged{});
      return true;
    default:
      return false;
  }
}

template <int Fossils>
[[gnu::always_inline]] inline void distances_of(const packed_modern& modern,
                                                const prepared_fossil* const (&fossils)[Fossils], int first_group,
                                                int last_group, double* const (&out)[Fossils]) {
  if (sum_measure<Fossils>(modern, fossils, first_group, last_group, out)) return;
  for (int f = 0; f < Fossils; ++f) {
    const prepared_fossil* const one[1] = {fossils[f]};
    double* const one_out[1] = {out[f]};
    switch (modern.kind) {
      case measure_kind::dot_product:
        sum_groups<product_term, 1>(modern, one, true, first_group, last_group, one_out, unchanged{});
        break;
      case measure_kind::correlation:
        correlation_groups(modern, *fossils[f], first_group, last_group, out[f]);
        break;
      default:
        presence_groups(modern, *fossils[f], first_group, last_group, out[f]);
        break;
    }
  }
}

// The kernels for each instruction set: the same source, compiled twice.
void baseline_one(const packed_modern& modern, const prepared_fossil* const (&fossils)[1], int first_group,
                  int last_group, double* const (&out)[1]) {
  distances_of<1>(modern, fossils, first_group, last_group, out);
}

void baseline_two(const packed_modern& modern, const prepared_fossil* const (&fossils)[2], int first_group,
                  int last_group, double* const (&out)[2]) {
  distances_of<2>(modern, fossils, first_group, last_group, out);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void avx2_one(const packed_modern& modern, const prepared_fossil* const (&fossils)[1],
                                              int first_group, int last_group, double* const (&out)[1]) {
  distances_of<1>(modern, fossils, first_group, last_group, out);
}

__attribute__((target("avx2"))) void avx2_two(const packed_modern& modern, const prepared_fossil* const (&fossils)[2],
                                              int first_group, int last_group, double* const (&out)[2]) {
  distances_of<2>(modern, fossils, first_group, last_group, out);
}

#else
// Other machines have the baseline only, and AVX2 is never chosen there.
void avx2_one(const packed_modern& modern, const prepared_fossil* const (&fossils)[1], int first_group, int last_group,
              double* const (&out)[1]) {
  baseline_one(modern, fossils, first_group, last_group, out);
}

void avx2_two(const packed_modern& modern, const prepared_fossil* const (&fossils)[2], int first_group, int last_group,
              double* const (&out)[2]) {
  baseline_two(modern, fossils, first_group, last_group, out);
}
#endif

}  // namespace

instruction_set best_instruction_set() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? instruction_set::avx2 : instruction_set::baseline;
#else
  return instruction_set::baseline;
#endif
}

void packed_distances(instruction_set set, const packed_modern& modern, const prepared_fossil& fossil,
                      int first_group, int last_group, double* out) {
  const prepared_fossil* const fossils[1] = {&fossil};
  double* const outs[1] = {out};
  if (set == instruction_set::avx2) {
    avx2_one(modern, fossils, first_group, last_group, outs);
  } else {
    baseline_one(modern, fossils, first_group, last_group, outs);
  }
}

// Two fossil samples walk the same pairs, so each modern row is loaded once
// for both.
void packed_distances(instruction_set set, const packed_modern& modern, const prepared_fossil& fossil,
                      const prepared_fossil& second, int first_group, int last_group, double* out,
                      double* second_out) {
  const prepared_fossil* const fossils[2] = {&fossil, &second};
  double* const outs[2] = {out, second_out};
  if (set == instruction_set::avx2) {
    avx2_two(modern, fossils, first_group, last_group, outs);
  } else {
    baseline_two(modern, fossils, first_group, last_group, outs);
  }
}

}  // namespace turvek
