// The measures evaluated for one fossil sample against many modern samples
// at once. The modern working values of one data base are packed once per
// match table into groups of group_lanes samples, variable-major with the
// samples in lanes, and the kernels run SIMD across the modern samples of a
// group. Every lane still adds its terms one by one in match-table order,
// with the vector forms of the terms that the reference measures use in
// scalar form (measure_terms.h), so each distance is the same double bit
// for bit. The measure table (measure_table.h) decides, for each kind, the
// packed values and the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/memory.h"
#include "common/parallel.h"
#include "database/data_base.h"
#include "measures/measures.h"

namespace turvek {

// Modern samples per group: four vectors of four doubles.
constexpr int group_lanes = 16;

// Cache-line aligned storage, so that no vector load of a packed row
// straddles two lines. resize leaves new elements uninitialized, so that
// the threads that fill a large block are the first to touch its pages;
// a large block, which packing writes whole, is a mapping of its own with
// huge pages.
template <typename T>
struct aligned_allocator {
  using value_type = T;
  static constexpr std::align_val_t alignment{64};
  static constexpr std::size_t huge_block_bytes = std::size_t{4} << 20;
  aligned_allocator() = default;
  template <typename U>
  explicit aligned_allocator(const aligned_allocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n * sizeof(T) >= huge_block_bytes) return static_cast<T*>(allocate_large_block(n * sizeof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T), alignment));
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) >= huge_block_bytes) {
      release_large_block(p, n * sizeof(T));
    } else {
      ::operator delete(p, alignment);
    }
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* p, Arguments&&... arguments) {
    ::new (static_cast<void*>(p)) U(std::forward<Arguments>(arguments)...);
  }
  template <typename U>
  bool operator==(const aligned_allocator<U>&) const {
    return true;
  }
};

template <typename T>
using aligned_vector = std::vector<T, aligned_allocator<T>>;

// One modern data base packed for one match table. Rows are indexed
// [group][pair][lane], pair being the position in the match table and lane
// the sample's position in its group; lanes past the last sample are 0.
struct packed_modern {
  measure_kind kind = measure_kind::manhattan;
  int samples = 0;  // modern samples
  int pairs = 0;    // pairs of the match table before the end pair
  int groups = 0;   // samples / group_lanes, rounded up
  // Working values after the row's value transform (0 where missing); for
  // every measure that sums terms.
  aligned_vector<double> values;
  // Where some value is missing, for the sums: all bits set where the value
  // is not missing, else 0 (a lane mask).
  aligned_vector<std::int64_t> masks;
  // The presence measures: per sample (lanes past the last one included),
  // words 64-bit words of bits, bit k % 64 of word k / 64 for pair k: set
  // where the value is present (neither 0 nor missing), and where some
  // value is missing, where it is not missing; and the bits set in each.
  int words = 0;
  aligned_vector<std::uint64_t> present_bits;
  aligned_vector<std::uint64_t> valid_bits;
  std::vector<std::int32_t> present_count;
  std::vector<std::int32_t> valid_count;
  std::vector<std::uint8_t> group_complete;  // per group: no value missing
  std::vector<std::uint8_t> group_finite;    // per group: every value finite
  // correlation: per lane (0 past the last sample), the sum of y over every
  // pair in table order, and the spread syy - sy * sy / pairs that Pearson's
  // r divides by; right for samples without missing values and fossil
  // samples without missing values.
  std::vector<double> sum_y;
  std::vector<double> spread_y;

  // Bytes of packed rows the kernels read for one group.
  std::size_t group_bytes() const;
};

// Packs the modern data base's working values in match-table order on the
// pool's workers. Throws std::bad_alloc.
packed_modern pack_modern(measure_kind kind, const data_base& modern, const match_table& table, worker_pool& pool);

// A pair of the match table and its fossil value: its position in the
// table and the fossil value (after the row's value transform).
// Sixteen bytes, so that a batch's lists take less of the caches.
struct fossil_term {
  std::int32_t row;   // the pair's position times group_lanes: where its row starts in a group
  std::int16_t zero;  // 1 when the value is 0 (or missing)
  std::int16_t mask;  // all bits set, or 0 when the value is missing
  double x;           // 0 when missing
};

// One fossil sample's values for one match table, as the kernels read them.
// The lists keep table order; their room is reserved up front so that
// preparing a sample allocates nothing.
struct prepared_fossil {
  // The measures that sum terms, and correlation.
  std::vector<fossil_term> all;          // every pair of the table; only when a value is missing
  std::vector<fossil_term> taking_part;  // fossil value not missing
  std::vector<fossil_term> nonzero;      // of those, the ones not 0; only for dot_product and correlation
  // The presence measures: bits of the pairs as in packed_modern, set where
  // the value is present, and where it is 0; and how many are set.
  std::vector<std::uint64_t> present_bits;
  std::vector<std::uint64_t> absent_bits;
  int present_count = 0;
  int absent_count = 0;
  bool complete = true;  // no fossil value of the table missing
  bool finite = true;    // every value that takes part finite (not presence)
  // correlation over taking_part, in table order (the sums only for
  // correlation).
  int n = 0;
  double sx = 0.0;
  double sxx = 0.0;
  double spread_x = 0.0;  // sxx - sx * sx / n, for correlation

  // Reserves room for what the kind's kernels read, for tables of up to
  // pairs pairs; a sample with missing values takes more when prepared.
  // Throws std::bad_alloc.
  void reserve(measure_kind kind, std::size_t pairs);

  // Fills what the kind's kernels read for the fossil sample and table.
  // Throws std::bad_alloc.
  void prepare(measure_kind kind, const sample& fossil, const match_table& table);

  // The terms of every pair of the table, masks where values are missing,
  // when with_masks; else those taking part.
  const std::vector<fossil_term>& pairs_for(bool with_masks) const {
    return with_masks && !complete ? all : taking_part;
  }
};

// The instruction sets the kernels are compiled for: the x86-64 baseline
// (SSE2), which every machine has, and AVX2 with the fused multiply-add
// (FMA3) and POPCNT that every AVX2 processor has.
enum class instruction_set : std::uint8_t { baseline, avx2 };

// The best one this machine runs.
instruction_set best_instruction_set();

// Writes the measure of the fossil sample and each modern sample s of
// groups [first_group, last_group) to out[s - first_group * group_lanes].
// Allocates nothing.
void packed_distances(instruction_set set, const packed_modern& modern, const prepared_fossil& fossil,
                      int first_group, int last_group, double* out);

// The most fossil samples the kernels take in one call (the products);
// the differences take two.
constexpr int widest_kernel_call = 8;

// The same for a batch of fossil samples, those of fossils[i] at
// out + i * stride, as many at a time as the kind's kernels best take: two
// that share each load of a modern row, or where each sample walks its own
// pairs (the products skip those with x 0), eight or four that take each
// group in turn while it stays in the first-level cache.
void packed_distances(instruction_set set, const packed_modern& modern, std::span<const prepared_fossil> fossils,
                      int first_group, int last_group, double* out, std::size_t stride);

}  // namespace turvek
