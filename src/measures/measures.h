// The twelve distance and similarity measures and their lookup by name.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "database/data_base.h"
#include "measures/match_table.h"
#include "rundesc/run_description.h"

namespace turvek {

// Distance of a fossil and a modern sample over their match table.
using measure_function = double (*)(const sample& fossil, const sample& modern, const match_table& table);

struct measure_entry {
  const char* name;
  measure_function function;
  int similarity;  // 1 for a similarity (larger is more alike)
};

// The twelve rows in lookup order.
const std::vector<measure_entry>& measure_table();

// The first row the name matches by name_compare; nullptr / 0 when none.
measure_function lookup_measure(std::string_view name);
int lookup_similarity(std::string_view name);

// Looks the run's measure up and stores its similarity flag; ends the run
// with "unknown distance measure" when no row matches.
measure_function select_measure(run_settings& settings);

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
