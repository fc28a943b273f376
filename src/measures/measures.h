// The twelve distance and similarity measures and their lookup by name.
// Each measure is one row of the table in measure_table.h; everything here
// comes from it.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/data_base.h"
#include "measures/match_table.h"

namespace turvek {

// Distance of a fossil and a modern sample over their match table.
using measure_signature = double(const sample& fossil, const sample& modern, const match_table& table);
using measure_function = measure_signature*;

// The twelve measures, in the order of the catalogue.
enum class measure_kind : std::uint8_t {
  manhattan,
  euclidean,
  squared_euclidean,
  canberra,
  squared_chord,
  squared_chisquared,
  jaccard,
  bob,
  sorensen,
  simple_matching,
  dot_product,
  correlation,
};

// How a measure walks the pairs: a sum of per-pair terms over the pairs
// that take part, a ratio of presence counts, or Pearson's r.
enum class measure_family : std::uint8_t { sum_of_terms, presence_counts, correlation };

// What each value becomes before the per-pair term sees it.
enum class value_transform : std::uint8_t { none, signed_sqrt };

// What a sum of terms becomes at the end.
enum class finisher : std::uint8_t { none, square_root };

// One row of the measure catalogue: everything the run needs to know of a
// measure.
struct measure_descriptor {
  const char* name;
  measure_kind kind;
  bool similarity;             // larger is more alike
  bool ordered_pairs;          // the value depends on which sample comes first
  measure_function reference;  // one pair of samples, the plain way
  measure_family family;
  value_transform transform;
  finisher finish;
};

// The rows in lookup order, which is also the order of measure_kind.
const std::vector<measure_descriptor>& measure_catalogue();

// The row of a kind.
const measure_descriptor& descriptor_of(measure_kind kind);

// The first row the name matches by name_compare (any case, a leading
// part); nullptr when none does.
const measure_descriptor* find_measure(std::string_view name);

// The row of the run's measure; ends the run with "unknown distance
// measure" when no row matches.
const measure_descriptor& select_measure(const std::string& name);

// The reference functions of the rows by name.
extern measure_signature& manhattan;
extern measure_signature& euclidean;
extern measure_signature& squared_euclidean;
extern measure_signature& canberra;
extern measure_signature& squared_chord;
extern measure_signature& squared_chisquared;
extern measure_signature& jaccard;
extern measure_signature& bob;
extern measure_signature& sorensen;
extern measure_signature& simple_matching;
extern measure_signature& dot_product;
extern measure_signature& correlation;

// Pieces of the measures that the packed evaluation (packed_measures.h)
// shares, so that both compute the same bits.

// The square root, mirrored for negative values (-sqrt(-v) for v < 0), so
// that a transformed value below 0 still gives a finite distance. Inline:
// the packing of modern values takes it once per value.
inline double signed_sqrt(double value) { return value < 0.0 ? -std::sqrt(-value) : std::sqrt(value); }

inline double transformed(value_transform transform, double value) {
  return transform == value_transform::signed_sqrt ? signed_sqrt(value) : value;
}

// numerator / denominator in floating point; 0 when the denominator is 0.
double count_ratio(int numerator, int denominator);

// Pearson's r from the n pairs' sums; 0 when n is 0 or either side has no
// spread.
double correlation_value(int n, double sx, double sy, double sxx, double syy, double sxy);

}  // namespace turvek
