#include "measures/packed_measures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace turvek {

std::optional<measure_kind> kind_of(measure_function measure) {
  struct row {
    measure_function function;
    measure_kind kind;
  };
  static const row rows[] = {
      {manhattan, measure_kind::manhattan},
      {euclidean, measure_kind::euclidean},
      {squared_euclidean, measure_kind::squared_euclidean},
      {canberra, measure_kind::canberra},
      {squared_chord, measure_kind::squared_chord},
      {squared_chisquared, measure_kind::squared_chisquared},
      {jaccard, measure_kind::jaccard},
      {bob, measure_kind::bob},
      {sorensen, measure_kind::sorensen},
      {simple_matching, measure_kind::simple_matching},
      {dot_product, measure_kind::dot_product},
      {correlation, measure_kind::correlation},
  };
  for (const row& r : rows) {
    if (r.function == measure) return r.kind;
  }
  return std::nullopt;
}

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
  return bytes;
}

packed_modern pack_modern(measure_kind kind, const data_base& modern, const match_table& table, int threads) {
  packed_modern packed;
  packed.kind = kind;
  packed.samples = modern.sample_count();
  while (static_cast<std::size_t>(packed.pairs) < table.size() && table[packed.pairs].fossil_index >= 0) {
    ++packed.pairs;
  }
  packed.groups = (packed.samples + group_lanes - 1) / group_lanes;
  const std::size_t pairs = static_cast<std::size_t>(packed.pairs);
  const std::size_t cells = static_cast<std::size_t>(packed.groups) * pairs * group_lanes;

  bool any_missing = false;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(|| : any_missing)
  for (int s = 0; s < packed.samples; ++s) {
    const std::vector<double>& y = modern.samples[static_cast<std::size_t>(s)].values;
    for (std::size_t k = 0; k < pairs; ++k) any_missing = any_missing || is_missing(y[table[k].modern_index]);
  }
  // Left uninitialized here: the loop below writes every cell, each group
  // in the thread that packs it.
  const bool presence = counts_presence(kind);
  if (presence) {
    packed.present.resize(cells);
  } else {
    packed.values.resize(cells);
  }
  if (any_missing) packed.valid.resize(cells);
  packed.group_complete.assign(packed.groups, 1);
  packed.group_finite.assign(packed.groups, 1);
  const bool correlation_sums = kind == measure_kind::correlation;
  if (correlation_sums) {
    packed.sum_y.assign(packed.samples, 0.0);
    packed.sum_yy.assign(packed.samples, 0.0);
  }

#pragma omp parallel for num_threads(threads) schedule(static)
  for (int group = 0; group < packed.groups; ++group) {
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
        if (any_missing) packed.valid[cell] = missing ? 0 : 1;
        if (presence) {
          packed.present[cell] = !missing && value != 0.0 ? 1 : 0;
          continue;
        }
        const double packed_value = missing ? 0.0 : kind == measure_kind::squared_chord ? signed_sqrt(value) : value;
        packed.values[cell] = packed_value;
        if (!std::isfinite(packed_value)) packed.group_finite[group] = 0;
        // The reference sums of correlation, in table order.
        sy += value;
        syy += value * value;
      }
      if (correlation_sums && y != nullptr) {
        packed.sum_y[static_cast<std::size_t>(s)] = sy;
        packed.sum_yy[static_cast<std::size_t>(s)] = syy;
      }
    }
  }
  return packed;
}

void prepared_fossil::reserve(std::size_t pairs) {
  taking_part.reserve(pairs);
  nonzero.reserve(pairs);
  present.reserve(pairs);
  absent.reserve(pairs);
  not_present.reserve(pairs);
}

void prepared_fossil::prepare(measure_kind kind, const sample& fossil, const match_table& table) {
  taking_part.clear();
  nonzero.clear();
  present.clear();
  absent.clear();
  not_present.clear();
  complete = true;
  n = 0;
  sx = 0.0;
  sxx = 0.0;
  for (std::size_t k = 0; k < table.size() && table[k].fossil_index >= 0; ++k) {
    const std::int32_t pair = static_cast<std::int32_t>(k);
    const double x = fossil.values[table[k].fossil_index];
    if (is_missing(x)) {
      complete = false;
      not_present.push_back(pair);
      continue;
    }
    if (x != 0.0) {
      present.push_back(pair);
    } else {
      absent.push_back(pair);
      not_present.push_back(pair);
    }
    const double value = kind == measure_kind::squared_chord ? signed_sqrt(x) : x;
    const fossil_term term{pair, value == 0.0 ? 1 : 0, value};
    taking_part.push_back(term);
    if (!term.zero) nonzero.push_back(term);
    ++n;
    sx += x;
    sxx += x * x;
  }
}

namespace {

// GCC vector extensions: four doubles, operated on lane by lane with the
// IEEE semantics of the scalar operations. The kernels are compiled for
// each instruction set of packed_distances' clones.
typedef double vd __attribute__((vector_size(32)));
typedef std::int64_t vm __attribute__((vector_size(32)));
typedef std::uint8_t vb4 __attribute__((vector_size(4)));
typedef std::uint8_t vb16 __attribute__((vector_size(16)));
typedef std::uint16_t vu16 __attribute__((vector_size(32)));

constexpr int vector_lanes = 4;
constexpr int group_vectors = group_lanes / vector_lanes;

// Vectors travel by reference: a vector argument or result would change
// the calling convention between the clones.
[[gnu::always_inline]] inline void load(vd& v, const double* p) { std::memcpy(&v, p, sizeof v); }

// Vector by vector: one copy of the whole array would go through memory.
template <int Count>
[[gnu::always_inline]] inline void store(double* p, const vd (&v)[Count]) {
  for (int i = 0; i < Count; ++i) std::memcpy(p + i * vector_lanes, &v[i], sizeof v[i]);
}

// All ones in the lanes whose flag is 1.
[[gnu::always_inline]] inline void load_mask(vm& mask, const std::uint8_t* flags) {
  vb4 bytes;
  std::memcpy(&bytes, flags, sizeof bytes);
  mask = -__builtin_convertvector(bytes, vm);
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
// term left out (a missing value) adds +0, which leaves every sum as it is:
// a sum that starts at +0 never becomes -0.
template <typename Term, int Fossils>
[[gnu::always_inline]] inline void sum_group(const double* rows, const std::uint8_t* valid_rows,
                                             const fossil_term* const (&terms)[Fossils], std::size_t count,
                                             double (&lanes)[Fossils][group_lanes]) {
  vd sum[Fossils][group_vectors] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = static_cast<std::size_t>(terms[0][i].pair) * group_lanes;
    for (int v = 0; v < group_vectors; ++v) {
      vd y;
      load(y, rows + offset + v * vector_lanes);
      vm valid;
      if (valid_rows != nullptr) load_mask(valid, valid_rows + offset + v * vector_lanes);
      for (int f = 0; f < Fossils; ++f) {
        vd t;
        Term::term(t, terms[f][i], y);
        if (valid_rows != nullptr) keep(t, valid);
        sum[f][v] += t;
      }
    }
  }
  for (int f = 0; f < Fossils; ++f) store(lanes[f], sum[f]);
}

// The same test twice, so that the loop of sum_group is compiled once with
// masks and once without.
template <typename Term, int Fossils>
[[gnu::always_inline]] inline void sum_group_of(const double* rows, const std::uint8_t* valid_rows,
                                                const fossil_term* const (&terms)[Fossils], std::size_t count,
                                                double (&lanes)[Fossils][group_lanes]) {
  if (valid_rows == nullptr) {
    sum_group<Term, Fossils>(rows, nullptr, terms, count, lanes);
  } else {
    sum_group<Term, Fossils>(rows, valid_rows, terms, count, lanes);
  }
}

struct group_view {
  const double* rows;
  const std::uint8_t* present;
  const std::uint8_t* valid;  // nullptr when no value of the group is missing
  bool finite;
  int first_sample;
  int count;  // samples in the group
};

group_view view_of(const packed_modern& modern, int group) {
  const std::size_t offset = static_cast<std::size_t>(group) * modern.pairs * group_lanes;
  group_view view;
  view.rows = modern.values.empty() ? nullptr : modern.values.data() + offset;
  view.present = modern.present.empty() ? nullptr : modern.present.data() + offset;
  view.valid = modern.group_complete[group] ? nullptr : modern.valid.data() + offset;
  view.finite = modern.group_finite[group] != 0;
  view.first_sample = group * group_lanes;
  view.count = std::min(group_lanes, modern.samples - view.first_sample);
  return view;
}

// The sums of groups [first_group, last_group) for one fossil sample, or
// for two whose values are all present.
template <typename Term, int Fossils, typename Finish>
[[gnu::always_inline]] inline void sum_groups(const packed_modern& modern,
                                              const prepared_fossil* const (&fossils)[Fossils], bool skip_zeros,
                                              int first_group, int last_group, double* const (&out)[Fossils],
                                              Finish finish) {
  alignas(32) double lanes[Fossils][group_lanes];
  for (int g = first_group; g < last_group; ++g) {
    const group_view view = view_of(modern, g);
    // A fossil value 0 makes a product term ±0, which changes no sum, as
    // long as the modern value is finite.
    const bool nonzero = skip_zeros && view.finite;
    const fossil_term* terms[Fossils];
    for (int f = 0; f < Fossils; ++f) terms[f] = (nonzero ? fossils[f]->nonzero : fossils[f]->taking_part).data();
    const std::size_t count = (nonzero ? fossils[0]->nonzero : fossils[0]->taking_part).size();
    sum_group_of<Term, Fossils>(view.rows, view.valid, terms, count, lanes);
    for (int f = 0; f < Fossils; ++f) {
      for (int l = 0; l < view.count; ++l) out[f][view.first_sample + l] = finish(lanes[f][l]);
    }
  }
}

double unchanged(double sum) { return sum; }
double root(double sum) { return std::sqrt(sum); }

// correlation: the five sums and the count, per lane, in table order.
[[gnu::always_inline]] inline void correlation_groups(const packed_modern& modern, const prepared_fossil& fossil,
                                                      int first_group, int last_group, double* out) {
  constexpr int half = group_vectors / 2;
  alignas(32) double n[group_lanes];
  alignas(32) double sx[group_lanes];
  alignas(32) double sy[group_lanes];
  alignas(32) double sxx[group_lanes];
  alignas(32) double syy[group_lanes];
  alignas(32) double sxy[group_lanes];
  alignas(32) double products[1][group_lanes];
  for (int g = first_group; g < last_group; ++g) {
    const group_view view = view_of(modern, g);
    if (view.valid == nullptr && fossil.complete) {
      // Every pair takes part: the modern sums are the packed ones, the
      // fossil sums the prepared ones; only x * y is left per lane.
      const std::vector<fossil_term>& terms = view.finite ? fossil.nonzero : fossil.taking_part;
      const fossil_term* const term_lists[1] = {terms.data()};
      sum_group<product_term, 1>(view.rows, nullptr, term_lists, terms.size(), products);
      for (int l = 0; l < view.count; ++l) {
        const int s = view.first_sample + l;
        out[s] = correlation_value(fossil.n, fossil.sx, modern.sum_y[s], fossil.sxx, modern.sum_yy[s], products[0][l]);
      }
      continue;
    }
    if (view.valid == nullptr) {
      // The fossil sample decides which pairs take part, for every lane.
      vd vsy[group_vectors] = {};
      vd vsyy[group_vectors] = {};
      vd vsxy[group_vectors] = {};
      for (const fossil_term& f : fossil.taking_part) {
        const double* row = view.rows + static_cast<std::size_t>(f.pair) * group_lanes;
        for (int v = 0; v < group_vectors; ++v) {
          vd y;
          load(y, row + v * vector_lanes);
          vsy[v] += y;
          vsyy[v] += y * y;
          vsxy[v] += f.x * y;
        }
      }
      store(sy, vsy);
      store(syy, vsyy);
      store(sxy, vsxy);
      for (int l = 0; l < view.count; ++l) {
        out[view.first_sample + l] = correlation_value(fossil.n, fossil.sx, sy[l], fossil.sxx, syy[l], sxy[l]);
      }
      continue;
    }
    // Missing values: every sum per lane, half a group at a time to stay
    // within the registers.
    for (int part = 0; part < 2; ++part) {
      vd vn[half] = {};
      vd vsx[half] = {};
      vd vsxx[half] = {};
      vd vsy[half] = {};
      vd vsyy[half] = {};
      vd vsxy[half] = {};
      for (const fossil_term& f : fossil.taking_part) {
        const std::size_t offset =
            static_cast<std::size_t>(f.pair) * group_lanes + static_cast<std::size_t>(part * half * vector_lanes);
        for (int v = 0; v < half; ++v) {
          vm valid;
          load_mask(valid, view.valid + offset + v * vector_lanes);
          vd y;
          load(y, view.rows + offset + v * vector_lanes);
          vd one = vd{} + 1.0;
          vd x = vd{} + f.x;
          vd xx = x * x;
          vd yy = y * y;
          vd xy = x * y;
          keep(one, valid);
          keep(x, valid);
          keep(xx, valid);
          keep(y, valid);
          keep(yy, valid);
          keep(xy, valid);
          vn[v] += one;
          vsx[v] += x;
          vsxx[v] += xx;
          vsy[v] += y;
          vsyy[v] += yy;
          vsxy[v] += xy;
        }
      }
      const int at = part * half * vector_lanes;
      store(n + at, vn);
      store(sx + at, vsx);
      store(sxx + at, vsxx);
      store(sy + at, vsy);
      store(syy + at, vsyy);
      store(sxy + at, vsxy);
    }
    for (int l = 0; l < view.count; ++l) {
      out[view.first_sample + l] =
          correlation_value(static_cast<int>(n[l]), sx[l], sy[l], sxx[l], syy[l], sxy[l]);
    }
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
    const group_view view = view_of(modern, g);
    count_rows(view.present, fossil.present, a);
    if (modern.kind == measure_kind::sorensen) {
      // Every pair counts, a missing value as absent.
      count_rows(view.present, fossil.not_present, c);
      for (int l = 0; l < view.count; ++l) {
        out[view.first_sample + l] = count_ratio(2 * a[l], 2 * a[l] + (present_count - a[l]) + c[l]);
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
      out[view.first_sample + l] = value;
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
      sum_groups<absolute_difference, Fossils>(modern, fossils, false, first_group, last_group, out, unchanged);
      return true;
    case measure_kind::euclidean:
      sum_groups<squared_difference, Fossils>(modern, fossils, false, first_group, last_group, out, root);
      return true;
    case measure_kind::squared_euclidean:
    case measure_kind::squared_chord:
      sum_groups<squared_difference, Fossils>(modern, fossils, false, first_group, last_group, out, unchanged);
      return true;
    case measure_kind::canberra:
      sum_groups<canberra_term, Fossils>(modern, fossils, false, first_group, last_group, out, unchanged);
      return true;
    case measure_kind::squared_chisquared:
      sum_groups<chisquared_term, Fossils>(modern, fossils, false, first_group, last_group, out, unchanged);
      return true;
    default:
      return false;
  }
}

}  // namespace

// One clone per instruction set, chosen when the program starts.
__attribute__((target_clones("avx2", "default"))) void packed_distances(const packed_modern& modern,
                                                                         const prepared_fossil& fossil,
                                                                         int first_group, int last_group,
                                                                         double* out) {
  const prepared_fossil* const fossils[1] = {&fossil};
  double* const outs[1] = {out};
  if (sum_measure<1>(modern, fossils, first_group, last_group, outs)) return;
  switch (modern.kind) {
    case measure_kind::dot_product:
      sum_groups<product_term, 1>(modern, fossils, true, first_group, last_group, outs, unchanged);
      break;
    case measure_kind::correlation:
      correlation_groups(modern, fossil, first_group, last_group, out);
      break;
    default:
      presence_groups(modern, fossil, first_group, last_group, out);
      break;
  }
}

// Two fossil samples without missing values walk the same pairs, so each
// modern row is loaded once for both.
__attribute__((target_clones("avx2", "default"))) void packed_distances(const packed_modern& modern,
                                                                         const prepared_fossil& first,
                                                                         const prepared_fossil& second,
                                                                         int first_group, int last_group,
                                                                         double* first_out, double* second_out) {
  if (first.complete && second.complete) {
    const prepared_fossil* const fossils[2] = {&first, &second};
    double* const outs[2] = {first_out, second_out};
    if (sum_measure<2>(modern, fossils, first_group, last_group, outs)) return;
  }
  packed_distances(modern, first, first_group, last_group, first_out);
  packed_distances(modern, second, first_group, last_group, second_out);
}

}  // namespace turvek
