// The twelve distance and similarity measures and their lookup by name.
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
using measure_function = double (*)(const sample& fossil, const sample& modern, const match_table& table);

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

// One row of the measure catalogue: everything the run needs to know of a
// measure.
struct measure_descriptor {
  const char* name;
  measure_kind kind;
  bool similarity;             // larger is more alike
  bool ordered_pairs;          // the value depends on which sample comes first
  measure_function reference;  // one pair of samples, the plain way
};

// The rows in lookup order.
const std::vector<measure_descriptor>& measure_catalogue();

// The first row the name matches by name_compare (any case, a leading
// part); nullptr when none does.
const measure_descriptor* find_measure(std::string_view name);

// The row of the run's measure; ends the run with "unknown distance
// measure" when no row matches.
const measure_descriptor& select_measure(const std::string& name);

double manhattan(const sample& fossil, const sample& modern, const match_table& table);
double euclidean(const sample& fossil, const sample& modern, const match_table& table);
double squared_euclidean(const sample& fossil, const sample& modern, const match_table& table);
double canberra(const sample& fossil, const sample& modern, const match_table& table);
double squared_chord(const sample& fossil, const sample& modern, const match_table& table);
double squared_chisquared(const sample& fossil, const sample& modern, const match_table& table);
double jaccard(const sample& fossil, const sample& modern, const match_table& table);
double bob(const sample& fossil, const sample& modern, const match_table& table);
double sorensen(const sample& fossil, const sample& modern, const match_table& table);
double simple_matching(const sample& fossil, const sample& modern, const match_table& table);
double dot_product(const sample& fossil, const sample& modern, const match_table& table);
double correlation(const sample& fossil, const sample& modern, const match_table& table);

// Pieces of the measures that the packed evaluation (packed_measures.h)
// shares, so that both compute the same bits.

// The square root, mirrored for negative values (-sqrt(-v) for v < 0), so
// that a transformed value below 0 still gives a finite distance. Inline:
// the packing of modern values takes it once per value.
inline double signed_sqrt(double value) { return value < 0.0 ? -std::sqrt(-value) : std::sqrt(value); }

// numerator / denominator in floating point; 0 when the denominator is 0.
double count_ratio(int numerator, int denominator);

// Pearson's r from the n pairs' sums; 0 when n is 0 or either side has no
// spread.
double correlation_value(int n, double sx, double sy, double sxx, double syy, double sxy);

}  // namespace turvek
