#include "common/exact_arithmetic.h"

// Square roots without errno to set are plain instructions, also in builds
// that do not pass -fno-math-errno for this file; no result changes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-math-errno")
#endif

#include "measures/packed_measures.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "measures/measure_table.h"

namespace turvek {

namespace {

bool is_missing(double value) { return value == missing_value; }

// 64-bit words for the bits of pairs pairs.
std::size_t words_for(std::size_t pairs) { return (pairs + 63) / 64; }

void set_bit(std::uint64_t* words, std::size_t k) { words[k / 64] |= std::uint64_t{1} << (k % 64); }

}  // namespace

std::size_t packed_modern::group_bytes() const {
  std::size_t cells = static_cast<std::size_t>(pairs) * group_lanes;
  std::size_t bytes = values.empty() ? 0 : cells * sizeof(double);
  if (!masks.empty()) bytes += cells * sizeof(std::int64_t);
  const std::size_t bit_bytes = static_cast<std::size_t>(words) * group_lanes * sizeof(std::uint64_t);
  if (!present_bits.empty()) bytes += bit_bytes;
  if (!valid_bits.empty()) bytes += bit_bytes;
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
  const measure_descriptor& measure = descriptor_of(kind);
  // Left uninitialized here: the loop below writes every cell, each group
  // in the thread that packs it.
  const bool presence = measure.family == measure_family::presence_counts;
  const std::size_t lanes = static_cast<std::size_t>(packed.groups) * group_lanes;
  if (presence) {
    packed.words = static_cast<int>(words_for(pairs));
    packed.present_bits.resize(lanes * static_cast<std::size_t>(packed.words));
    packed.present_count.resize(lanes);
    if (any_missing) {
      packed.valid_bits.resize(lanes * static_cast<std::size_t>(packed.words));
      packed.valid_count.resize(lanes);
    }
  } else {
    packed.values.resize(cells);
  }
  // Lane masks for the sums, whole words: a load, no widening.
  if (any_missing && !presence) packed.masks.resize(cells);
  packed.group_complete.assign(packed.groups, 1);
  packed.group_finite.assign(packed.groups, 1);
  const bool correlation_sums = measure.family == measure_family::correlation;
  if (correlation_sums) {
    packed.sum_y.assign(lanes, 0.0);
    packed.spread_y.assign(lanes, 0.0);
  }

  pool.for_each(static_cast<std::size_t>(packed.groups), 16, [&](int, std::size_t group_index) {
    const int group = static_cast<int>(group_index);
    const std::size_t first_cell = static_cast<std::size_t>(group) * pairs * group_lanes;
    double* const values = packed.values.data();
    std::int64_t* const masks = packed.masks.empty() ? nullptr : packed.masks.data();
    const match_pair* const pairs_of = table.data();
    bool complete = true;
    bool finite = true;
    for (int lane = 0; lane < group_lanes; ++lane) {
      const int s = group * group_lanes + lane;
      const std::vector<double>* y = s < packed.samples ? &modern.samples[static_cast<std::size_t>(s)].values : nullptr;
      if (presence) {
        // Lanes past the last sample hold 0, as if present and not missing.
        const std::size_t at = static_cast<std::size_t>(s) * static_cast<std::size_t>(packed.words);
        std::uint64_t* present = packed.present_bits.data() + at;
        std::uint64_t* valid = any_missing ? packed.valid_bits.data() + at : nullptr;
        int present_count = 0;
        int valid_count = 0;
        // A word at a time, built in a register.
        for (std::size_t word = 0; word < static_cast<std::size_t>(packed.words); ++word) {
          std::uint64_t present_word = 0;
          std::uint64_t valid_word = 0;
          for (std::size_t k = word * 64; k < std::min(pairs, word * 64 + 64); ++k) {
            const double value = y != nullptr ? (*y)[table[k].modern_index] : 0.0;
            const std::uint64_t bit = std::uint64_t{1} << (k % 64);
            const bool missing = is_missing(value);
            valid_word |= missing ? 0 : bit;
            present_word |= !missing && value != 0.0 ? bit : 0;
          }
          present[word] = present_word;
          present_count += std::popcount(present_word);
          valid_count += std::popcount(valid_word);
          if (valid != nullptr) valid[word] = valid_word;
        }
        if (static_cast<std::size_t>(valid_count) != pairs) packed.group_complete[group] = 0;
        packed.present_count[static_cast<std::size_t>(s)] = present_count;
        if (valid != nullptr) packed.valid_count[static_cast<std::size_t>(s)] = valid_count;
        continue;
      }
      if (y == nullptr) {
        // Lanes past the last sample hold 0, as if present and not missing.
        for (std::size_t k = 0; k < pairs; ++k) {
          const std::size_t cell = first_cell + k * group_lanes + static_cast<std::size_t>(lane);
          values[cell] = 0.0;
          if (masks != nullptr) masks[cell] = -1;
        }
        continue;
      }
      // Through plain pointers, the flags in locals: a store to a byte of
      // the flags could alias anything, and every pointer would be read
      // again for each value.
      const double* const sample_values = y->data();
      double sy = 0.0;
      double syy = 0.0;
      for (std::size_t k = 0; k < pairs; ++k) {
        const std::size_t cell = first_cell + k * group_lanes + static_cast<std::size_t>(lane);
        const double value = sample_values[pairs_of[k].modern_index];
        const bool missing = is_missing(value);
        complete = complete && !missing;
        if (masks != nullptr) masks[cell] = missing ? 0 : -1;
        const double packed_value = missing ? 0.0 : transformed(measure.transform, value);
        values[cell] = packed_value;
        finite = finite && std::isfinite(packed_value);
        // The reference sums of correlation, in table order.
        if (correlation_sums) {
          sy += value;
          syy += value * value;
        }
      }
      if (correlation_sums) {
        packed.sum_y[static_cast<std::size_t>(s)] = sy;
        packed.spread_y[static_cast<std::size_t>(s)] = syy - sy * sy / static_cast<double>(pairs);
      }
    }
    if (!presence) {
      packed.group_complete[group] = complete ? 1 : 0;
      packed.group_finite[group] = finite ? 1 : 0;
    }
  });
  return packed;
}

namespace {

// The measures whose kernels skip the pairs with x 0.
constexpr bool skips_zeros(measure_kind kind) {
  return kind == measure_kind::dot_product || kind == measure_kind::correlation;
}

}  // namespace

void prepared_fossil::reserve(measure_kind kind, std::size_t pairs) {
  if (descriptor_of(kind).family == measure_family::presence_counts) {
    present_bits.reserve(words_for(pairs));
    absent_bits.reserve(words_for(pairs));
    return;
  }
  taking_part.reserve(pairs);
  if (skips_zeros(kind)) nonzero.reserve(pairs);
}

void prepared_fossil::prepare(measure_kind kind, const sample& fossil, const match_table& table) {
  all.clear();
  taking_part.clear();
  nonzero.clear();
  std::size_t pairs = 0;
  while (pairs < table.size() && table[pairs].fossil_index >= 0) ++pairs;
  present_bits.clear();
  absent_bits.clear();
  present_count = 0;
  absent_count = 0;
  complete = true;
  finite = true;
  n = 0;
  sx = 0.0;
  sxx = 0.0;
  spread_x = 0.0;
  const measure_descriptor& measure = descriptor_of(kind);
  // The presence measures read the bits, the others the lists: every pair
  // takes part until a value is missing, and only the products skip the
  // pairs with x 0, so those two lists are filled only where a kernel reads
  // them (a search keeps a batch of prepared samples for each worker).
  if (measure.family == measure_family::presence_counts) {
    present_bits.assign(words_for(pairs), 0);
    absent_bits.assign(words_for(pairs), 0);
    for (std::size_t k = 0; k < pairs; ++k) {
      const double x = fossil.values[table[k].fossil_index];
      if (is_missing(x)) {
        complete = false;
      } else if (x != 0.0) {
        set_bit(present_bits.data(), k);
        ++present_count;
      } else {
        set_bit(absent_bits.data(), k);
        ++absent_count;
      }
    }
    return;
  }
  // The lists are written through pointers into room for every pair, then
  // cut to what they hold: a push onto each list for each pair, and a
  // branch on each value for the non-zero list, cost more than the sums.
  const bool zeros_skipped = skips_zeros(kind);
  const bool spreads = kind == measure_kind::correlation;
  taking_part.resize(pairs);
  if (zeros_skipped) nonzero.resize(pairs);
  fossil_term* const part = taking_part.data();
  fossil_term* const nonzero_part = nonzero.data();
  std::size_t parts = 0;
  std::size_t nonzeros = 0;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::int32_t pair = static_cast<std::int32_t>(k);
    const double x = fossil.values[table[k].fossil_index];
    if (is_missing(x)) {
      if (complete) all.assign(part, part + parts);
      complete = false;
      all.push_back(fossil_term{pair * group_lanes, 1, 0, 0.0});
      continue;
    }
    const double value = transformed(measure.transform, x);
    const fossil_term term{pair * group_lanes, static_cast<std::int16_t>(value == 0.0 ? 1 : 0), -1, value};
    if (!complete) all.push_back(term);
    part[parts++] = term;
    if (zeros_skipped) {
      nonzero_part[nonzeros] = term;
      nonzeros += term.zero == 0 ? 1 : 0;
    }
    finite = finite && std::isfinite(x);
    if (spreads) {
      sx += x;
      sxx += x * x;
    }
  }
  taking_part.resize(parts);
  if (zeros_skipped) nonzero.resize(nonzeros);
  n = static_cast<int>(parts);
  if (n > 0) spread_x = sxx - sx * sx / static_cast<double>(n);
}

namespace {

using simd::absolute;
using simd::keep;
using simd::vd;
using simd::vector_lanes;
using simd::vm;
typedef std::uint8_t vb16 __attribute__((vector_size(16)));
typedef std::uint16_t vu16 __attribute__((vector_size(32)));
typedef std::int16_t vi16 __attribute__((vector_size(32)));

constexpr int group_vectors = group_lanes / vector_lanes;

[[gnu::always_inline]] inline void load(vd& v, const double* p) { std::memcpy(&v, p, sizeof v); }

// One vector, through a copy, so that the sum it comes from can stay in its
// register: copied straight from an array's element, the whole array of sums
// stayed on the stack. (Not a parameter by value: without AVX that changes
// the ABI.)
[[gnu::always_inline]] inline void store_vector(double* p, const vd& v) {
  const vd copy = v;
  std::memcpy(p, &copy, sizeof copy);
}

// Vector by vector: one copy of the whole array would go through memory.
template <int Count>
[[gnu::always_inline]] inline void store(double* p, const vd (&v)[Count]) {
  for (int i = 0; i < Count; ++i) store_vector(p + i * vector_lanes, v[i]);
}

[[gnu::always_inline]] inline void load_mask(vm& mask, const std::int64_t* masks) {
  std::memcpy(&mask, masks, sizeof mask);
}

// The first count lanes of a group to out. A whole group goes a vector at a
// time: as one copy of its 128 bytes the compiler moves 16 bytes at a
// time, each load of half a vector that was just stored whole.
[[gnu::always_inline]] inline void copy_lanes(const double (&lanes)[group_lanes], int count, double* out) {
  if (count == group_lanes) {
    for (int v = 0; v < group_vectors; ++v) {
      vd x;
      load(x, lanes + v * vector_lanes);
      store_vector(out + v * vector_lanes, x);
    }
  } else {
    std::copy(lanes, lanes + count, out);
  }
}

// The sums of Groups adjacent groups (one or two, stride values apart) for
// Fossils fossil samples whose lists name the same pairs, so one load of a
// modern row serves them all. Each lane is one pair of samples with one
// accumulator, and its terms are added one at a time in match-table order,
// exactly as the reference sum adds them; two fossil samples or two groups
// keep eight sums apart, which hides the latency of each addition. A term
// left out (a missing value, modern with YMasks, fossil with XMasks) adds
// +0, which leaves every sum as it is: a sum that starts at +0 never
// becomes -0. With Fma, the row's share of the sums (fused_sums) is added
// with the fused form, the same vectors in every iteration. Sums go to
// lanes[f * Groups + group]. Dense: the lists hold every pair of the table,
// so term i's row is the i-th and comes straight from the loop counter.
// That leaves the squared differences' loop for two samples four
// instructions of its 33 shorter (no row to load and scale, every load of
// the row folded into a subtraction): the front end, not the pipes, held
// it back.
template <typename Term, bool Fma, int Fossils, int Groups, bool YMasks, bool XMasks, bool Dense>
[[gnu::always_inline]] inline void sum_group(const double* rows, const std::int64_t* masks, std::size_t stride,
                                             const fossil_term* const (&terms)[Fossils], std::size_t count,
                                             double (*lanes)[group_lanes]) {
  constexpr int vectors = Groups * group_vectors;
  // Zeroed vector by vector: zeroing the whole array at once would go
  // through memory.
  vd sum[Fossils][vectors];
  for (int f = 0; f < Fossils; ++f) {
    for (int v = 0; v < vectors; ++v) sum[f][v] = vd{};
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = Dense ? i * group_lanes : static_cast<std::size_t>(terms[0][i].row);
    const double* row = rows + offset;
    const std::int64_t* row_masks = YMasks ? masks + offset : nullptr;
    for (int v = 0; v < vectors; ++v) {
      const std::size_t at = static_cast<std::size_t>(v / group_vectors) * stride + (v % group_vectors) * vector_lanes;
      vd y;
      load(y, row + at);
      vm y_mask;
      if constexpr (YMasks) load_mask(y_mask, row_masks + at);
      for (int f = 0; f < Fossils; ++f) {
        vd t;
        Term::vector(t, terms[f][i], y);
        if constexpr (YMasks) keep(t, y_mask);
        if constexpr (XMasks) {
          // The 16-bit mask in every quarter of each lane.
          vi16 m = vi16{} + terms[f][i].mask;
          vm x_mask;
          std::memcpy(&x_mask, &m, sizeof x_mask);
          keep(t, x_mask);
        }
        // The loops unroll, so the choice is made once, here.
        if (Fma && (f * vectors + v) % 4 < Term::fused_sums) {
          simd::accumulate<Fma>(sum[f][v], t);
        } else {
          simd::accumulate<false>(sum[f][v], t);
        }
      }
    }
  }
  for (int f = 0; f < Fossils; ++f) {
    for (int group = 0; group < Groups; ++group) {
      for (int v = 0; v < group_vectors; ++v) {
        store_vector(lanes[f * Groups + group] + v * vector_lanes, sum[f][group * group_vectors + v]);
      }
    }
  }
}

struct group_view {
  const double* rows;
  // nullptr when no value of the group is missing.
  const std::int64_t* masks;
  bool finite;
  int first_sample;
  int at;     // where its first sample goes in the output
  int count;  // samples in the group
};

// Inlined, so that each kernel has it in its own instruction set: a call
// from AVX2 code into baseline code stalls on every group.
[[gnu::always_inline]] inline group_view view_of(const packed_modern& modern, int group, int first_group) {
  const std::size_t offset = static_cast<std::size_t>(group) * modern.pairs * group_lanes;
  group_view view;
  view.rows = modern.values.empty() ? nullptr : modern.values.data() + offset;
  const bool complete = modern.group_complete[group] != 0;
  view.masks = complete || modern.masks.empty() ? nullptr : modern.masks.data() + offset;
  view.finite = modern.group_finite[group] != 0;
  view.first_sample = group * group_lanes;
  view.at = (group - first_group) * group_lanes;
  view.count = std::min(group_lanes, modern.samples - view.first_sample);
  return view;
}

// The sums of one group, or of two adjacent ones alike in whether they have
// missing values, for the fossil samples' lists of terms (count each), as
// sum_group puts them: with the modern lane masks where the groups have
// missing values, and with the fossil samples' masks when x_masks.
template <typename Term, bool Fma, int Fossils, int Groups, bool Dense>
[[gnu::always_inline]] inline void masked_group_sums(const group_view& view, std::size_t stride,
                                                     const fossil_term* const (&terms)[Fossils], std::size_t count,
                                                     bool x_masks, double (*lanes)[group_lanes]) {
  if (view.masks == nullptr) {
    if (x_masks) {
      sum_group<Term, Fma, Fossils, Groups, false, true, Dense>(view.rows, nullptr, stride, terms, count, lanes);
    } else {
      sum_group<Term, Fma, Fossils, Groups, false, false, Dense>(view.rows, nullptr, stride, terms, count, lanes);
    }
  } else if (x_masks) {
    constexpr bool dense = Dense && Term::rows_from_counter_with_both_masks;
    sum_group<Term, Fma, Fossils, Groups, true, true, dense>(view.rows, view.masks, stride, terms, count, lanes);
  } else {
    sum_group<Term, Fma, Fossils, Groups, true, false, Dense>(view.rows, view.masks, stride, terms, count, lanes);
  }
}

template <typename Term, bool Fma, int Fossils, int Groups = 1>
[[gnu::always_inline]] inline void group_sums(const group_view& view, std::size_t stride,
                                              const fossil_term* const (&terms)[Fossils], std::size_t count,
                                              bool x_masks, double (*lanes)[group_lanes]) {
  // A list as long as the table holds every pair, in table order. The
  // products' lists of non-zero values seldom are, and keep one loop.
  if constexpr (!Term::zero_x_adds_nothing) {
    if (count * group_lanes == stride) {
      masked_group_sums<Term, Fma, Fossils, Groups, true>(view, stride, terms, count, x_masks, lanes);
      return;
    }
  }
  masked_group_sums<Term, Fma, Fossils, Groups, false>(view, stride, terms, count, x_masks, lanes);
}

// The sums of one group for two fossil samples that each walk their own
// pairs: side by side while both have terms, so that eight sums are in
// flight, not the four of one group's lanes, then the longer list alone.
// Each sum still adds its own terms in its own order.
template <typename Term>
[[gnu::always_inline]] inline void sum_two_lists(const double* rows, const fossil_term* x, std::size_t x_count,
                                                 const fossil_term* z, std::size_t z_count, double* first_lanes,
                                                 double* second_lanes) {
  static_assert(group_vectors == 4);
  // Eight named sums, not an array: the compiler kept the array on the
  // stack around the loops and copied it out 16 bytes at a time.
  vd a0{}, a1{}, a2{}, a3{}, b0{}, b1{}, b2{}, b3{};
  auto add = [rows](vd& s0, vd& s1, vd& s2, vd& s3, const fossil_term& term) {
    const double* row = rows + static_cast<std::size_t>(term.row);
    vd y, t;
    load(y, row);
    Term::vector(t, term, y);
    s0 += t;
    load(y, row + vector_lanes);
    Term::vector(t, term, y);
    s1 += t;
    load(y, row + 2 * vector_lanes);
    Term::vector(t, term, y);
    s2 += t;
    load(y, row + 3 * vector_lanes);
    Term::vector(t, term, y);
    s3 += t;
  };
  const std::size_t both = std::min(x_count, z_count);
  std::size_t i = 0;
  for (; i < both; ++i) {
    add(a0, a1, a2, a3, x[i]);
    add(b0, b1, b2, b3, z[i]);
  }
  for (std::size_t j = i; j < x_count; ++j) add(a0, a1, a2, a3, x[j]);
  for (std::size_t j = i; j < z_count; ++j) add(b0, b1, b2, b3, z[j]);
  store_vector(first_lanes, a0);
  store_vector(first_lanes + vector_lanes, a1);
  store_vector(first_lanes + 2 * vector_lanes, a2);
  store_vector(first_lanes + 3 * vector_lanes, a3);
  store_vector(second_lanes, b0);
  store_vector(second_lanes + vector_lanes, b1);
  store_vector(second_lanes + 2 * vector_lanes, b2);
  store_vector(second_lanes + 3 * vector_lanes, b3);
}

// The sums of groups [first_group, last_group) for one fossil sample, or
// for two at once: two without missing values walk their pairs that take
// part, any other two every pair of the table with their missing values
// masked out. Where x 0 and a finite y add nothing, each sample walks only
// its own pairs with x not 0 instead, one after the other through the
// same group, whose rows the others find in the first-level cache: four or
// eight samples two by two side by side through one group, which that
// cache holds, one or two samples through two groups at a time (eight sums
// in flight either way).
template <typename Term, finisher Finish, bool Fma, int Fossils>
[[gnu::always_inline]] inline void sum_groups(const packed_modern& modern,
                                              const prepared_fossil* const (&fossils)[Fossils], int first_group,
                                              int last_group, double* const (&out)[Fossils]) {
  bool complete = true;
  for (int f = 0; f < Fossils; ++f) complete = complete && fossils[f]->complete;
  const bool x_masks = Fossils > 1 && !complete;
  const std::size_t stride = static_cast<std::size_t>(modern.pairs) * group_lanes;
  alignas(32) double lanes[Fossils][group_lanes];
  auto finish = [&](double(&sums)[group_lanes], const group_view& view, double* to) {
    for (int l = 0; l < group_lanes; ++l) sums[l] = finished(Finish, sums[l]);
    copy_lanes(sums, view.count, to + view.at);
  };
  // The lists once for every group: each walk then starts from them, not
  // from the prepared samples.
  const fossil_term* nonzero[Fossils];
  std::size_t nonzero_count[Fossils];
  for (int f = 0; f < Fossils; ++f) {
    nonzero[f] = fossils[f]->nonzero.data();
    nonzero_count[f] = fossils[f]->nonzero.size();
  }
  for (int g = first_group; g < last_group; ++g) {
    const group_view view = view_of(modern, g, first_group);
    if (Term::zero_x_adds_nothing && view.finite && Fossils >= 4 && view.masks == nullptr) {
      // Sums that are the measure and a whole group go straight out.
      const bool direct = Finish == finisher::none && view.count == group_lanes;
      for (int f = 0; f + 1 < Fossils; f += 2) {
        sum_two_lists<Term>(view.rows, nonzero[f], nonzero_count[f], nonzero[f + 1], nonzero_count[f + 1],
                            direct ? out[f] + view.at : lanes[f], direct ? out[f + 1] + view.at : lanes[f + 1]);
      }
      if (direct) continue;
    } else if (Term::zero_x_adds_nothing && view.finite) {
      // One sample's sums have only four vectors of lanes: two groups at a
      // time where the next is alike.
      if (g + 1 < last_group) {
        const group_view next = view_of(modern, g + 1, first_group);
        if (next.finite && (next.masks == nullptr) == (view.masks == nullptr)) {
          alignas(32) double pair_lanes[2][group_lanes];
          for (int f = 0; f < Fossils; ++f) {
            const fossil_term* const terms[1] = {fossils[f]->nonzero.data()};
            group_sums<Term, Fma, 1, 2>(view, stride, terms, fossils[f]->nonzero.size(), false, pair_lanes);
            finish(pair_lanes[0], view, out[f]);
            finish(pair_lanes[1], next, out[f]);
          }
          ++g;
          continue;
        }
      }
      for (int f = 0; f < Fossils; ++f) {
        const fossil_term* const terms[1] = {fossils[f]->nonzero.data()};
        group_sums<Term, Fma, 1>(view, stride, terms, fossils[f]->nonzero.size(), false, &lanes[f]);
      }
    } else if constexpr (Fossils <= 2) {
      const fossil_term* terms[Fossils];
      // A sample without missing values has every pair in taking_part.
      for (int f = 0; f < Fossils; ++f) terms[f] = fossils[f]->pairs_for(x_masks).data();
      const std::size_t count = fossils[0]->pairs_for(x_masks).size();
      group_sums<Term, Fma, Fossils>(view, stride, terms, count, x_masks, lanes);
    } else {
      // More samples share a row's loads two by two: more sums than that
      // would not stay in the registers.
      for (int f = 0; f < Fossils; f += 2) {
        const bool two_masks = !(fossils[f]->complete && fossils[f + 1]->complete);
        const fossil_term* const terms[2] = {fossils[f]->pairs_for(two_masks).data(),
                                             fossils[f + 1]->pairs_for(two_masks).data()};
        group_sums<Term, Fma, 2>(view, stride, terms, fossils[f]->pairs_for(two_masks).size(), two_masks,
                                 &lanes[f]);
      }
    }
    for (int f = 0; f < Fossils; ++f) finish(lanes[f], view, out[f]);
  }
}

// The sums of the lanes of a group, from which Pearson's r comes.
struct correlation_sums {
  alignas(32) double n[group_lanes];
  alignas(32) double sx[group_lanes];
  alignas(32) double sy[group_lanes];
  alignas(32) double sxx[group_lanes];
  alignas(32) double syy[group_lanes];
  alignas(32) double sxy[1][group_lanes];  // as sum_group writes it
};

template <typename Term>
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
    vd value;
    Term::vector(value, n, sx, sy, sxx, syy, sxy);
    std::memcpy(values + at, &value, sizeof value);
  }
  copy_lanes(values, count, out);
}

// Where every pair takes part: the fossil sample's count, sum and spread
// the same in every lane, the modern sums and spreads the packed ones
// (lanes past the last sample 0), and the sums of x * y.
template <typename Term>
[[gnu::always_inline]] inline void correlation_values_of_spreads(const packed_modern& modern, const group_view& view,
                                                                 const prepared_fossil& fossil,
                                                                 const double (&sxy)[group_lanes], double* out) {
  const vd n = vd{} + static_cast<double>(fossil.n);
  const vd sx = vd{} + fossil.sx;
  const vd spread_x = vd{} + fossil.spread_x;
  const std::size_t first = static_cast<std::size_t>(view.first_sample);
  // A whole group goes straight out.
  alignas(32) double values[group_lanes];
  double* const to = view.count == group_lanes ? out + view.at : values;
  for (int at = 0; at < group_lanes; at += vector_lanes) {
    vd sy, spread_y, products;
    load(sy, modern.sum_y.data() + first + at);
    load(spread_y, modern.spread_y.data() + first + at);
    load(products, sxy + at);
    vd value;
    Term::vector_of_spreads(value, n, sx, sy, spread_x, spread_y, products);
    std::memcpy(to + at, &value, sizeof value);
  }
  if (to == values) copy_lanes(values, view.count, out + view.at);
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
    const std::size_t offset = static_cast<std::size_t>(f.row);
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

// Where no modern value of the group is missing, the fossil sample decides
// which pairs take part, for every lane.
[[gnu::always_inline]] inline void fossil_sums(const prepared_fossil& fossil, correlation_sums& sums) {
  std::fill(sums.n, sums.n + group_lanes, static_cast<double>(fossil.n));
  std::fill(sums.sx, sums.sx + group_lanes, fossil.sx);
  std::fill(sums.sxx, sums.sxx + group_lanes, fossil.sxx);
}

// The pairs whose products x * y can change a sum: x 0 and a finite y add
// nothing.
[[gnu::always_inline]] inline const std::vector<fossil_term>& products_of(const group_view& view,
                                                                          const prepared_fossil& fossil) {
  return view.finite ? fossil.nonzero : fossil.taking_part;
}

// correlation: the five sums and the count, per lane, in table order, of
// one group for one fossil sample.
template <typename Term>
[[gnu::always_inline]] inline void correlation_group(const packed_modern& modern, const group_view& view,
                                                     const prepared_fossil& fossil, double* out) {
  correlation_sums sums;
  if (view.masks == nullptr && fossil.complete) {
    // Every pair takes part: only x * y is left per lane.
    const std::vector<fossil_term>& terms = products_of(view, fossil);
    const fossil_term* const term_lists[1] = {terms.data()};
    sum_group<product_term, false, 1, 1, false, false, false>(view.rows, nullptr, 0, term_lists, terms.size(), sums.sxy);
    correlation_values_of_spreads<Term>(modern, view, fossil, sums.sxy[0], out);
    return;
  }
  if (view.masks == nullptr) {
    fossil_sums(fossil, sums);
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
      const std::size_t offset = static_cast<std::size_t>(f.row);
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
  correlation_values<Term>(sums, out + view.at, view.count);
}

// The groups one after the other, each for one fossil sample or two: the
// second finds the group's rows in the first-level cache.
template <typename Term, int Fossils>
[[gnu::always_inline]] inline void correlation_groups(const packed_modern& modern,
                                                      const prepared_fossil* const (&fossils)[Fossils],
                                                      int first_group, int last_group, double* const (&out)[Fossils]) {
  for (int g = first_group; g < last_group; ++g) {
    const group_view view = view_of(modern, g, first_group);
    int f = 0;
    if (view.masks == nullptr) {
      // Two complete samples at a time, their products side by side.
      for (; f + 1 < Fossils && fossils[f]->complete && fossils[f + 1]->complete; f += 2) {
        alignas(32) double first[group_lanes];
        alignas(32) double second[group_lanes];
        const std::vector<fossil_term>& x = products_of(view, *fossils[f]);
        const std::vector<fossil_term>& z = products_of(view, *fossils[f + 1]);
        sum_two_lists<product_term>(view.rows, x.data(), x.size(), z.data(), z.size(), first, second);
        correlation_values_of_spreads<Term>(modern, view, *fossils[f], first, out[f]);
        correlation_values_of_spreads<Term>(modern, view, *fossils[f + 1], second, out[f + 1]);
      }
    }
    for (; f < Fossils; ++f) correlation_group<Term>(modern, view, *fossils[f], out[f]);
  }
}

// Per lane, the bits that the fossil sample's words x and the lane's words
// of rows both have set. Words: the number of words when it is small
// enough to unroll, else 0 and words says.
// Counts are kept as doubles, which hold them exactly, so that the ratios
// are worked out in vectors without conversions between vector widths.
template <int Words>
[[gnu::always_inline]] inline void count_common(const std::uint64_t* x, const std::uint64_t* rows, int words,
                                                double (&counts)[group_lanes]) {
  if constexpr (Words > 0) words = Words;
  for (int l = 0; l < group_lanes; ++l) {
    const std::uint64_t* row = rows + static_cast<std::ptrdiff_t>(l) * words;
    int n = 0;
    for (int w = 0; w < words; ++w) n += std::popcount(x[w] & row[w]);
    counts[l] = n;
  }
}

// The presence counts of four lanes.
struct lane_counts {
  vd a;
  vd b;
  vd c;
  vd d;
};

// The presence counts a, b, c, d of every lane, as measures.cpp counts
// them, from the bits the fossil sample shares with each modern one: a
// from the present bits of both; the rest from a and the counts of set
// bits, or where a missing value leaves pairs out, from more shared bits.
// Then the ratios, four lanes at a time, as count_ratio divides.
template <typename Ratio, int Words>
[[gnu::always_inline]] inline void presence_groups(const packed_modern& modern, const prepared_fossil& fossil,
                                                   int first_group, int last_group, double* out) {
  alignas(32) double a[group_lanes];
  alignas(32) double b[group_lanes];
  alignas(32) double c[group_lanes];
  alignas(32) double d[group_lanes];
  const int words = modern.words;
  const double pairs = modern.pairs;
  const double fossil_present = fossil.present_count;
  const double fossil_absent = fossil.absent_count;
  const std::uint64_t* present = fossil.present_bits.data();
  const std::uint64_t* absent = fossil.absent_bits.data();
  for (int g = first_group; g < last_group; ++g) {
    const group_view view = view_of(modern, g, first_group);
    // The group's bits and counts, from its first lane's; valid bits only
    // where a value of the group is missing.
    const std::size_t first_lane = static_cast<std::size_t>(g) * group_lanes;
    const std::size_t bits_at = first_lane * static_cast<std::size_t>(words);
    const std::uint64_t* modern_present = modern.present_bits.data() + bits_at;
    const std::int32_t* present_count = modern.present_count.data() + first_lane;
    const std::uint64_t* modern_valid =
        modern.group_complete[g] != 0 ? nullptr : modern.valid_bits.data() + bits_at;
    count_common<Words>(present, modern_present, words, a);
    if constexpr (Ratio::missing_is_absent) {
      // Every pair counts, a missing value as absent: the modern sample's
      // present pairs that are not the fossil's are c.
      for (int l = 0; l < group_lanes; ++l) {
        b[l] = fossil_present - a[l];
        c[l] = present_count[l] - a[l];
        d[l] = pairs - a[l] - b[l] - c[l];
      }
    } else {
      // Only the pairs without a missing value take part. A complete
      // fossil sample's absent pairs are all those it does not have
      // present.
      if (fossil.complete) {
        for (int l = 0; l < group_lanes; ++l) c[l] = present_count[l] - a[l];
      } else {
        count_common<Words>(absent, modern_present, words, c);
      }
      if (modern_valid == nullptr) {
        for (int l = 0; l < group_lanes; ++l) {
          b[l] = fossil_present - a[l];
          d[l] = fossil_absent - c[l];
        }
      } else {
        count_common<Words>(present, modern_valid, words, b);
        if (fossil.complete) {
          const std::int32_t* valid_count = modern.valid_count.data() + first_lane;
          for (int l = 0; l < group_lanes; ++l) d[l] = valid_count[l] - b[l] - c[l];
        } else {
          count_common<Words>(absent, modern_valid, words, d);
          for (int l = 0; l < group_lanes; ++l) d[l] -= c[l];
        }
        for (int l = 0; l < group_lanes; ++l) b[l] -= a[l];
      }
    }
    alignas(32) double values[group_lanes];
    for (int at = 0; at < group_lanes; at += vector_lanes) {
      lane_counts n;
      std::memcpy(&n.a, a + at, sizeof n.a);
      std::memcpy(&n.b, b + at, sizeof n.b);
      std::memcpy(&n.c, c + at, sizeof n.c);
      std::memcpy(&n.d, d + at, sizeof n.d);
      vd numerator;
      vd denominator;
      Ratio::terms(n, numerator, denominator);
      vd ratio = numerator / denominator;
      keep(ratio, denominator != 0.0);
      std::memcpy(values + at, &ratio, sizeof ratio);
    }
    copy_lanes(values, view.count, out + view.at);
  }
}

// Up to 256 pairs, the words of a lane unrolled.
template <typename Ratio>
[[gnu::always_inline]] inline void presence_groups(const packed_modern& modern, const prepared_fossil& fossil,
                                                   int first_group, int last_group, double* out) {
  switch (modern.words) {
    case 1:
      return presence_groups<Ratio, 1>(modern, fossil, first_group, last_group, out);
    case 2:
      return presence_groups<Ratio, 2>(modern, fossil, first_group, last_group, out);
    case 3:
      return presence_groups<Ratio, 3>(modern, fossil, first_group, last_group, out);
    case 4:
      return presence_groups<Ratio, 4>(modern, fossil, first_group, last_group, out);
    default:
      return presence_groups<Ratio, 0>(modern, fossil, first_group, last_group, out);
  }
}

// The measure of the kind's row for one fossil sample or two; Fma: with
// the fused forms of the AVX2 kernels.
template <measure_kind Kind, bool Fma, int Fossils>
[[gnu::always_inline]] inline void distances_of(const packed_modern& modern,
                                                const prepared_fossil* const (&fossils)[Fossils], int first_group,
                                                int last_group, double* const (&out)[Fossils]) {
  using term = term_of<Kind>;
  constexpr finisher finish = row_of<Kind>.finish;
  if constexpr (term::family == measure_family::sum_of_terms) {
    sum_groups<term, finish, Fma, Fossils>(modern, fossils, first_group, last_group, out);
  } else if constexpr (term::family == measure_family::presence_counts) {
    for (int f = 0; f < Fossils; ++f) presence_groups<term>(modern, *fossils[f], first_group, last_group, out[f]);
  } else {
    static_assert(term::family == measure_family::correlation);
    correlation_groups<term, Fossils>(modern, fossils, first_group, last_group, out);
  }
}

// The kernels for each instruction set and kind: the same source, compiled
// twice.
template <measure_kind Kind, int Fossils>
void baseline_kernel(const packed_modern& modern, const prepared_fossil* const (&fossils)[Fossils], int first_group,
                     int last_group, double* const (&out)[Fossils]) {
  distances_of<Kind, false, Fossils>(modern, fossils, first_group, last_group, out);
}

#if defined(__x86_64__)
template <measure_kind Kind, int Fossils>
__attribute__((target("avx2,fma,popcnt"))) void avx2_kernel(const packed_modern& modern,
                                                 const prepared_fossil* const (&fossils)[Fossils], int first_group,
                                                 int last_group, double* const (&out)[Fossils]) {
  distances_of<Kind, true, Fossils>(modern, fossils, first_group, last_group, out);
}
#else
// Other machines have the baseline only, and AVX2 is never chosen there.
template <measure_kind Kind, int Fossils>
void avx2_kernel(const packed_modern& modern, const prepared_fossil* const (&fossils)[Fossils], int first_group,
                 int last_group, double* const (&out)[Fossils]) {
  baseline_kernel<Kind, Fossils>(modern, fossils, first_group, last_group, out);
}
#endif

template <measure_kind Kind, int Fossils>
void run_kernel(instruction_set set, const packed_modern& modern, const prepared_fossil* const (&fossils)[Fossils],
                int first_group, int last_group, double* const (&out)[Fossils]) {
  if (set == instruction_set::avx2) {
    avx2_kernel<Kind, Fossils>(modern, fossils, first_group, last_group, out);
  } else {
    baseline_kernel<Kind, Fossils>(modern, fossils, first_group, last_group, out);
  }
}

template <int Fossils>
void run_kernel(instruction_set set, const packed_modern& modern, const prepared_fossil* const (&fossils)[Fossils],
                int first_group, int last_group, double* const (&out)[Fossils]) {
  visit_measure(modern.kind, [&]<measure_kind Kind>() {
    if constexpr (Fossils <= 2 || skips_zeros(Kind)) {
      run_kernel<Kind, Fossils>(set, modern, fossils, first_group, last_group, out);
    } else {
      // Never called: the others take two samples a call. Kept small.
      for (int f = 0; f < Fossils; f += 2) {
        const prepared_fossil* const two[2] = {fossils[f], fossils[f + 1]};
        double* const two_out[2] = {out[f], out[f + 1]};
        run_kernel<Kind, 2>(set, modern, two, first_group, last_group, two_out);
      }
    }
  });
}

}  // namespace

instruction_set best_instruction_set() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("popcnt")
             ? instruction_set::avx2
             : instruction_set::baseline;
#else
  return instruction_set::baseline;
#endif
}

void packed_distances(instruction_set set, const packed_modern& modern, const prepared_fossil& fossil,
                      int first_group, int last_group, double* out) {
  const prepared_fossil* const fossils[1] = {&fossil};
  double* const outs[1] = {out};
  run_kernel<1>(set, modern, fossils, first_group, last_group, outs);
}

void packed_distances(instruction_set set, const packed_modern& modern, std::span<const prepared_fossil> fossils,
                      int first_group, int last_group, double* out, std::size_t stride) {
  std::size_t at = 0;
  auto call = [&]<int Count>() {
    const prepared_fossil* these[Count];
    double* these_out[Count];
    for (int k = 0; k < Count; ++k) {
      these[k] = &fossils[at + static_cast<std::size_t>(k)];
      these_out[k] = out + (at + static_cast<std::size_t>(k)) * stride;
    }
    run_kernel<Count>(set, modern, these, first_group, last_group, these_out);
    at += Count;
  };
  if (skips_zeros(modern.kind)) {
    while (fossils.size() - at >= widest_kernel_call) call.template operator()<widest_kernel_call>();
    if (fossils.size() - at >= 4) call.template operator()<4>();
  }
  while (fossils.size() - at >= 2) call.template operator()<2>();
  if (at < fossils.size()) call.template operator()<1>();
}

}  // namespace turvek
