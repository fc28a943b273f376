#include "measures/measures.h"

#include <cmath>

#include "common/messages.h"

#include "common/name_compare.h"

namespace turvek {
namespace {

bool is_missing(double value) { return value == missing_value; }

// Calls visit(x, y) for every pair of the table, in table order, up to the
// end pair. Every measure is one such pass, and the sums run in table order
// in one double, so that faster variants can reproduce them bit for bit.
template <typename Visit>
void for_each_pair(const sample& fossil, const sample& modern, const match_table& table, Visit visit) {
  for (const match_pair& pair : table) {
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

// The sum of term(x, y) over the complete pairs, in table order, in one
// double.
template <typename Term>
double sum_of_terms(const sample& fossil, const sample& modern, const match_table& table, Term term) {
  double sum = 0.0;
  for_each_complete_pair(fossil, modern, table, [&](double x, double y) { sum += term(x, y); });
  return sum;
}

// Presence counts: a both present, b only x, c only y, d neither. A value is
// present when it is not 0.
struct presence {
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

presence complete_presence(const sample& fossil, const sample& modern, const match_table& table) {
  presence counts;
  for_each_complete_pair(fossil, modern, table, [&](double x, double y) { counts.count(x != 0.0, y != 0.0); });
  return counts;
}

}  // namespace

double count_ratio(int numerator, int denominator) {
  if (denominator == 0) return 0.0;
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

double manhattan(const sample& fossil, const sample& modern, const match_table& table) {
  return sum_of_terms(fossil, modern, table, [](double x, double y) { return std::fabs(x - y); });
}

double euclidean(const sample& fossil, const sample& modern, const match_table& table) {
  return std::sqrt(squared_euclidean(fossil, modern, table));
}

double squared_euclidean(const sample& fossil, const sample& modern, const match_table& table) {
  return sum_of_terms(fossil, modern, table, [](double x, double y) {
    double difference = x - y;
    return difference * difference;
  });
}

// A pair with x + y == 0 (two zeros, in real data) adds nothing.
double canberra(const sample& fossil, const sample& modern, const match_table& table) {
  return sum_of_terms(fossil, modern, table, [](double x, double y) {
    double total = x + y;
    return total != 0.0 ? std::fabs((x - y) / total) : 0.0;
  });
}

double squared_chord(const sample& fossil, const sample& modern, const match_table& table) {
  return sum_of_terms(fossil, modern, table, [](double x, double y) {
    double difference = signed_sqrt(x) - signed_sqrt(y);
    return difference * difference;
  });
}

// As in canberra, a pair with x + y == 0 adds nothing.
double squared_chisquared(const sample& fossil, const sample& modern, const match_table& table) {
  return sum_of_terms(fossil, modern, table, [](double x, double y) {
    double total = x + y;
    double difference = x - y;
    return total != 0.0 ? difference * difference / total : 0.0;
  });
}

double jaccard(const sample& fossil, const sample& modern, const match_table& table) {
  presence counts = complete_presence(fossil, modern, table);
  return count_ratio(counts.a, counts.a + counts.b + counts.c);
}

// The share of the fossil sample's present variables that the modern sample
// also has; the only measure in which the order of the samples matters.
double bob(const sample& fossil, const sample& modern, const match_table& table) {
  presence counts = complete_presence(fossil, modern, table);
  return count_ratio(counts.a, counts.a + counts.b);
}

// Every pair counts here, a missing value as absent.
double sorensen(const sample& fossil, const sample& modern, const match_table& table) {
  presence counts;
  for_each_pair(fossil, modern, table, [&](double x, double y) {
    counts.count(!is_missing(x) && x != 0.0, !is_missing(y) && y != 0.0);
  });
  return count_ratio(2 * counts.a, 2 * counts.a + counts.b + counts.c);
}

double simple_matching(const sample& fossil, const sample& modern, const match_table& table) {
  presence counts = complete_presence(fossil, modern, table);
  return count_ratio(counts.a + counts.d, counts.a + counts.b + counts.c + counts.d);
}

double dot_product(const sample& fossil, const sample& modern, const match_table& table) {
  return sum_of_terms(fossil, modern, table, [](double x, double y) { return x * y; });
}

// Pearson's r over the complete pairs.
double correlation(const sample& fossil, const sample& modern, const match_table& table) {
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
  return correlation_value(n, sx, sy, sxx, syy, sxy);
}

// The negated tests also catch not-a-number.
double correlation_value(int n, double sx, double sy, double sxx, double syy, double sxy) {
  if (n == 0) return 0.0;
  double count = static_cast<double>(n);
  double vx = sxx - sx * sx / count;
  double vy = syy - sy * sy / count;
  if (!(vx > 0.0)) return 0.0;
  if (!(vy > 0.0)) return 0.0;
  return (sxy - sx * sy / count) / std::sqrt(vx * vy);
}

const std::vector<measure_descriptor>& measure_catalogue() {
  // The order decides which row an abbreviated name selects.
  static const std::vector<measure_descriptor> catalogue = {
      {"manhattan", measure_kind::manhattan, false, false, manhattan},
      {"euclidean", measure_kind::euclidean, false, false, euclidean},
      {"squared_euclidean", measure_kind::squared_euclidean, false, false, squared_euclidean},
      {"canberra", measure_kind::canberra, false, false, canberra},
      {"squared_chord", measure_kind::squared_chord, false, false, squared_chord},
      {"squared_chisquared", measure_kind::squared_chisquared, false, false, squared_chisquared},
      {"jaccard", measure_kind::jaccard, true, false, jaccard},
      {"bob", measure_kind::bob, true, true, bob},
      {"sorensen", measure_kind::sorensen, true, false, sorensen},
      {"simple_matching", measure_kind::simple_matching, true, false, simple_matching},
      {"dot_product", measure_kind::dot_product, true, false, dot_product},
      {"correlation", measure_kind::correlation, true, false, correlation},
  };
  return catalogue;
}

const measure_descriptor* find_measure(std::string_view name) {
  for (const measure_descriptor& row : measure_catalogue())
    if (name_compare(name, row.name) == 0) return &row;
  return nullptr;
}

const measure_descriptor& select_measure(const std::string& name) {
  const measure_descriptor* found = find_measure(name);
  if (found == nullptr) fatal_error("Error: unknown distance measure \"%s\"", name.c_str());
  return *found;
}

}  // namespace turvek
