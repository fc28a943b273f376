// What each measure computes from a pair of values or from its counts: a
// scalar form, which the reference measures (measures.cpp) use, and where
// the packed kernels (packed_measures.cpp) need one, a vector form for four
// modern samples at once, side by side and operation for operation, so
// that both give the same double.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>  // declares the builtins of every instruction set
#endif

#include "measures/measures.h"

namespace turvek {

namespace simd {

// GCC vector extensions: four doubles, operated on lane by lane with the
// IEEE semantics of the scalar operations. The kernels are compiled once
// for each instruction set.
typedef double vd __attribute__((vector_size(32)));
typedef std::int64_t vm __attribute__((vector_size(32)));
constexpr int vector_lanes = 4;

// Vectors travel by reference: a vector argument or result would have a
// calling convention that differs between the instruction sets.

// Lanes outside the mask become +0.
[[gnu::always_inline]] inline void keep(vd& v, const vm& mask) {
  v = __builtin_bit_cast(vd, __builtin_bit_cast(vm, v) & mask);
}

[[gnu::always_inline]] inline void absolute(vd& v) {
  const vm magnitude = vm{} + 0x7fffffffffffffff;
  keep(v, magnitude);
}

// sum + t; with Fused, as t * 1 + sum in one fused multiply-add of the
// AVX2 kernels. t * 1 is exact, so the one rounding is the addition's and
// the sum is the same double, signed zeros and infinities included (of two
// not-a-numbers either may come out, and every not-a-number ranks and
// prints alike). The fused form runs on the multiply pipes, which a sum of
// differences leaves idle while its two additions per term crowd the
// adders; the accumulator is the instruction's destination, so it costs
// no register copy. -ffp-contract=off keeps every other product and sum
// apart. The builtin, not _mm256_fmadd_pd: the intrinsic carries its own
// target and could not be inlined into these helpers, which the AVX2
// kernels inline in turn.
// Clang wants the builtin's target on the function that holds it, even
// inlined; its builds (the fuzz harnesses) take the plain sum, the same
// double.
template <bool Fused>
[[gnu::always_inline]] inline void accumulate(vd& sum, const vd& t) {
#if defined(__x86_64__) && !defined(__clang__)
  if constexpr (Fused) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // inlined: no vector crosses a call
    sum = __builtin_ia32_vfmaddpd256(t, vd{} + 1.0, sum);
#pragma GCC diagnostic pop
    return;
  }
#endif
  sum += t;
}

}  // namespace simd

// The per-pair terms of the sums. scalar(x, y) is the term of one pair
// (after the row's value transform); vector(t, f, y) the terms of one
// fossil value f.x (f.zero: whether it is 0; the kernels' fossil_term)
// against four modern values y. zero_x_adds_nothing: a term with x 0 and a
// finite y changes no sum, so the kernels may skip such pairs.
// fused_sums: of every four vectors of terms, how many the AVX2 kernels add
// with the fused form (simd::accumulate), which balances the adders and the
// multipliers (the best share measured, bench/turvek_bench).
// rows_from_counter_with_both_masks: whether the kernels' loop that takes
// the rows from its counter (lists of every pair) also serves groups and
// samples that both have missing values; manhattan's absolute value is one
// mask more, and that loop then kept two of its sums on the stack (0.9
// times the rate of the loop that loads the rows).

struct absolute_difference {
  static constexpr measure_family family = measure_family::sum_of_terms;
  static constexpr bool zero_x_adds_nothing = false;
  static constexpr int fused_sums = 4;  // a subtraction, a mask and a sum
  static constexpr bool rows_from_counter_with_both_masks = false;
  static double scalar(double x, double y) { return std::fabs(x - y); }
  template <typename Fossil>
  [[gnu::always_inline]] static void vector(simd::vd& t, const Fossil& f, const simd::vd& y) {
    t = f.x - y;
    simd::absolute(t);
  }
};

struct squared_difference {
  static constexpr measure_family family = measure_family::sum_of_terms;
  static constexpr bool zero_x_adds_nothing = false;
  static constexpr int fused_sums = 2;  // a subtraction, a product and a sum
  static constexpr bool rows_from_counter_with_both_masks = true;
  static double scalar(double x, double y) {
    double difference = x - y;
    return difference * difference;
  }
  template <typename Fossil>
  [[gnu::always_inline]] static void vector(simd::vd& t, const Fossil& f, const simd::vd& y) {
    t = f.x - y;
    t = t * t;
  }
};

// A pair with x + y == 0 (two zeros, in real data) adds nothing.
struct canberra_term {
  static constexpr measure_family family = measure_family::sum_of_terms;
  static constexpr bool zero_x_adds_nothing = false;
  static constexpr int fused_sums = 0;
  static constexpr bool rows_from_counter_with_both_masks = true;
  static double scalar(double x, double y) {
    double total = x + y;
    return total != 0.0 ? std::fabs((x - y) / total) : 0.0;
  }
  template <typename Fossil>
  [[gnu::always_inline]] static void vector(simd::vd& t, const Fossil& f, const simd::vd& y) {
    if (f.zero) {
      // x is 0, so x - y is -y and x + y is y: the term is |-y / y|, that
      // is 1, or not a number for an infinite or not-a-number y, which
      // y - y gives as the division would; 0 where y is 0.
      simd::vd one = simd::vd{} + 1.0;
      simd::keep(one, y != 0.0);
      t = one + (y - y);
      simd::absolute(t);
      return;
    }
    const simd::vd total = f.x + y;
    t = (f.x - y) / total;
    simd::absolute(t);
    simd::keep(t, total != 0.0);
  }
};

// As in canberra, a pair with x + y == 0 adds nothing.
struct chisquared_term {
  static constexpr measure_family family = measure_family::sum_of_terms;
  static constexpr bool zero_x_adds_nothing = false;
  static constexpr int fused_sums = 0;
  static constexpr bool rows_from_counter_with_both_masks = true;
  static double scalar(double x, double y) {
    double total = x + y;
    double difference = x - y;
    return total != 0.0 ? difference * difference / total : 0.0;
  }
  template <typename Fossil>
  [[gnu::always_inline]] static void vector(simd::vd& t, const Fossil& f, const simd::vd& y) {
    const simd::vd total = f.x + y;
    const simd::vd difference = f.x - y;
    t = difference * difference / total;
    simd::keep(t, total != 0.0);
  }
};

// x * y is ±0 for x 0 and a finite y.
struct product_term {
  static constexpr measure_family family = measure_family::sum_of_terms;
  static constexpr bool zero_x_adds_nothing = true;
  static constexpr int fused_sums = 0;
  static constexpr bool rows_from_counter_with_both_masks = true;
  static double scalar(double x, double y) { return x * y; }
  template <typename Fossil>
  [[gnu::always_inline]] static void vector(simd::vd& t, const Fossil& f, const simd::vd& y) {
    t = f.x * y;
  }
};

// What a sum of terms becomes; the same for a scalar and for a lane.
inline double finished(finisher finish, double sum) { return finish == finisher::square_root ? std::sqrt(sum) : sum; }

// Presence counts: a both present, b only x, c only y, d neither. A value
// is present when it is not 0.
struct presence_counts {
  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;

  void count(bool x_present, bool y_present) {
    if (x_present && y_present) {
      ++a;
    } else if (x_present) {
      ++b;
    } else if (y_present) {
      ++c;
    } else {
      ++d;
    }
  }
};

// The ratios of the presence measures, numerator over denominator in
// floating point (count_ratio: 0 for a denominator of 0); terms gives both
// from the counts of one pair of samples, or of lanes of them (as doubles,
// which hold them exactly). missing_is_absent:
// every pair of the table counts, a missing value as absent; otherwise only
// the pairs without a missing value take part.

struct jaccard_ratio {
  static constexpr measure_family family = measure_family::presence_counts;
  static constexpr bool missing_is_absent = false;
  template <typename Counts, typename Count>
  static void terms(const Counts& n, Count& numerator, Count& denominator) {
    numerator = n.a;
    denominator = n.a + n.b + n.c;
  }
};

// The share of the fossil sample's present variables that the modern
// sample also has; the only measure in which the order of the samples
// matters.
struct bob_ratio {
  static constexpr measure_family family = measure_family::presence_counts;
  static constexpr bool missing_is_absent = false;
  template <typename Counts, typename Count>
  static void terms(const Counts& n, Count& numerator, Count& denominator) {
    numerator = n.a;
    denominator = n.a + n.b;
  }
};

struct sorensen_ratio {
  static constexpr measure_family family = measure_family::presence_counts;
  static constexpr bool missing_is_absent = true;
  template <typename Counts, typename Count>
  static void terms(const Counts& n, Count& numerator, Count& denominator) {
    numerator = 2 * n.a;
    denominator = 2 * n.a + n.b + n.c;
  }
};

struct matching_ratio {
  static constexpr measure_family family = measure_family::presence_counts;
  static constexpr bool missing_is_absent = false;
  template <typename Counts, typename Count>
  static void terms(const Counts& n, Count& numerator, Count& denominator) {
    numerator = n.a + n.d;
    denominator = n.a + n.b + n.c + n.d;
  }
};

// Pearson's r from the sums over the n pairs that take part; 0 without
// pairs, or without spread on either side (the negated tests also catch
// not-a-number).
struct pearson {
  static constexpr measure_family family = measure_family::correlation;

  static double scalar(int n, double sx, double sy, double sxx, double syy, double sxy) {
    if (n == 0) return 0.0;
    double count = static_cast<double>(n);
    double vx = sxx - sx * sx / count;
    double vy = syy - sy * sy / count;
    if (!(vx > 0.0)) return 0.0;
    if (!(vy > 0.0)) return 0.0;
    return (sxy - sx * sy / count) / std::sqrt(vx * vy);
  }

  // The count n as a double in each lane.
  [[gnu::always_inline]] static void vector(simd::vd& value, const simd::vd& n, const simd::vd& sx,
                                            const simd::vd& sy, const simd::vd& sxx, const simd::vd& syy,
                                            const simd::vd& sxy) {
    const simd::vd vx = sxx - sx * sx / n;
    const simd::vd vy = syy - sy * sy / n;
    vector_of_spreads(value, n, sx, sy, vx, vy, sxy);
  }

  // The same from the spreads vx and vy, worked out beforehand as above.
  [[gnu::always_inline]] static void vector_of_spreads(simd::vd& value, const simd::vd& n, const simd::vd& sx,
                                                       const simd::vd& sy, const simd::vd& vx, const simd::vd& vy,
                                                       const simd::vd& sxy) {
    const simd::vd spread = vx * vy;
    simd::vd root;
    for (int l = 0; l < simd::vector_lanes; ++l) root[l] = std::sqrt(spread[l]);
    value = (sxy - sx * sy / n) / root;
    simd::keep(value, (n != 0.0) & (vx > 0.0) & (vy > 0.0));
  }
};

}  // namespace turvek
