/*
 * Computes each distance or similarity measure between a fossil and a modern sample by one walk of
 * their match table, and builds the catalogue through which callers find a measure. The table row
 * and term type of a kind are fixed at compile time, and the term's family decides whether the
 * walk adds up terms, counts presences or collects the sums for a correlation. The catalogue
 * stores one such instance per row as its reference function, next to the row's other properties.
 * Lookup by name and by kind both hand out rows of that single shared catalogue.
 */
#include "common/exact_arithmetic.h"

#include "measures/measures.h"

#include <array>
#include <cmath>

#include "common/messages.h"
#include "common/name_compare.h"
#include "measures/measure_table.h"

namespace turvek {
namespace {

// Exact equality: a NaN never compares equal, so it is not skipped as missing but goes into the
// sums.
bool is_missing(double value) { return value == missing_value; }

// Calls visit(x, y) for every pair of the table, in table order, up to the
// end pair. Every measure is one such pass, and the sums run in table order
// in one double, so that faster variants can reproduce them bit for bit.
template <typename Visit>
void for_each_pair(const sample& fossil, const sample& modern, const match_table& table, Visit visit) {
  for (const match_pair& pair : table) {
    // The first negative fossil_index ends the walk, and entries after it are not read.
    if (pair.fossil_index < 0) break;
    visit(fossil.values[pair.fossil_index], modern.values[pair.modern_index]);
  }
}

// The same for the pairs in which neither value is missing.
template <typename Visit>
void for_each_complete_pair(const sample& fossil, const sample& modern, const match_table& table, Visit visit) {
  for_each_pair(fossil, modern, table, [&](double x, double y) {
    if (!is_missing(x) && !is_missing(y)) visit(x, y);
  });
}

// The measure of a row, the plain way: one walk of the table.
template <measure_kind Kind>
double reference_measure(const sample& fossil, const sample& modern, const match_table& table) {
  constexpr const auto& row = row_of<Kind>;
  using term = term_of<Kind>;
  if constexpr (term::family == measure_family::sum_of_terms) {
    double sum = 0.0;
    for_each_complete_pair(fossil, modern, table, [&](double x, double y) {
      // The missing test has already seen the raw values; after a transform the marker might no
      // longer be recognised.
      sum += term::scalar(transformed(row.transform, x), transformed(row.transform, y));
    });
    // The finisher applies once to the whole sum, not per term: with square_root, a sum of 25
    // gives 5.
    return finished(row.finish, sum);
  } else if constexpr (term::family == measure_family::presence_counts) {
    presence_counts counts;
    if constexpr (term::missing_is_absent) {
      for_each_pair(fossil, modern, table, [&](double x, double y) {
        // The pair still counts when a value is missing: a missing x with y = 3 goes in as (false,
        // true).
        counts.count(!is_missing(x) && x != 0.0, !is_missing(y) && y != 0.0);
      });
    } else {
      // Here a missing value drops the whole pair, while 0 stays in as an absence.
      for_each_complete_pair(fossil, modern, table, [&](double x, double y) { counts.count(x != 0.0, y != 0.0); });
    }
    int numerator = 0;
    int denominator = 0;
    term::terms(counts, numerator, denominator);
    return count_ratio(numerator, denominator);
  } else {
    // A new family without its own branch fails to compile here instead of running as a
    // correlation.
    static_assert(term::family == measure_family::correlation);
    int n = 0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    for_each_complete_pair(fossil, modern, table, [&](double x, double y) {
      ++n;
      sx += x;
      sy += y;
      sxx += x * x;
      syy += y * y;
      sxy += x * y;
    });
    return term::scalar(n, sx, sy, sxx, syy, sxy);
  }
}

template <measure_kind Kind>
measure_descriptor descriptor() {
  constexpr const auto& row = row_of<Kind>;
  return {.name = row.name,
          .kind = row.kind,
          .similarity = row.similarity,
          .ordered_pairs = row.ordered_pairs,
          .reference = reference_measure<Kind>,
          .family = term_of<Kind>::family,
          .transform = row.transform,
          .finish = row.finish};
}

// The catalogue, row by row of the table.
template <std::size_t... I>
std::vector<measure_descriptor> descriptors(std::index_sequence<I...>) {
  return {descriptor<static_cast<measure_kind>(I)>()...};
}

}  // namespace

measure_signature& manhattan = reference_measure<measure_kind::manhattan>;
measure_signature& euclidean = reference_measure<measure_kind::euclidean>;
measure_signature& squared_euclidean = reference_measure<measure_kind::squared_euclidean>;
measure_signature& canberra = reference_measure<measure_kind::canberra>;
measure_signature& squared_chord = reference_measure<measure_kind::squared_chord>;
measure_signature& squared_chisquared = reference_measure<measure_kind::squared_chisquared>;
measure_signature& jaccard = reference_measure<measure_kind::jaccard>;
measure_signature& bob = reference_measure<measure_kind::bob>;
measure_signature& sorensen = reference_measure<measure_kind::sorensen>;
measure_signature& simple_matching = reference_measure<measure_kind::simple_matching>;
measure_signature& dot_product = reference_measure<measure_kind::dot_product>;
measure_signature& correlation = reference_measure<measure_kind::correlation>;

double count_ratio(int numerator, int denominator) {
  if (denominator == 0) return 0.0;
  // Both counts are converted first, as integer division would turn 3 / 4 into 0 instead of 0.75.
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

double correlation_value(int n, double sx, double sy, double sxx, double syy, double sxy) {
  return pearson::scalar(n, sx, sy, sxx, syy, sxy);
}

const std::vector<measure_descriptor>& measure_catalogue() {
  // Built on the first call and kept until exit, so references and pointers to its rows stay
  // valid.
  static const std::vector<measure_descriptor> catalogue = descriptors(std::make_index_sequence<measure_count>{});
  return catalogue;
}

const measure_descriptor& descriptor_of(measure_kind kind) {
  // The index is not checked, so kind must be one of the enumerators.
  return measure_catalogue()[static_cast<std::size_t>(kind)];
}

const measure_descriptor* find_measure(std::string_view name) {
  // The earliest match wins, so reordering rows can change which measure a shortened name selects.
  for (const measure_descriptor& row : measure_catalogue())
    if (name_compare(name, row.name) == 0) return &row;
  return nullptr;
}

const measure_descriptor& select_measure(const std::string& name) {
  const measure_descriptor* found = find_measure(name);
  // The dereference below relies on this call not returning.
  if (found == nullptr) fatal_error("Error: unknown distance measure \"%s\"", name.c_str());
  return *found;
}

}  // namespace turvek
