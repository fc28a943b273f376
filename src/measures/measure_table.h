// The measure table: one row per measure, from which the catalogue, the
// reference functions (measures.cpp), the packing and the choice of kernel
// (packed_measures.cpp) all come. Adding a measure: its measure_kind, its
// row here and its case in visit_measure, and a term in measure_terms.h
// when none of the present ones fits.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "measures/measure_terms.h"
#include "measures/measures.h"

namespace turvek {

template <typename Term>
struct measure_row {
  const char* name;
  measure_kind kind;
  bool similarity;
  bool ordered_pairs;
  value_transform transform;  // of both values, before the term
  Term term;                  // per pair, or from the counts or sums
  finisher finish;            // of a sum of terms
};
// Spelled out for compilers without deduction from aggregate initializers
// (clang before 17).
template <typename Term>
measure_row(const char*, measure_kind, bool, bool, value_transform, Term, finisher) -> measure_row<Term>;

// In lookup order: the order decides which row an abbreviated name selects.
inline constexpr std::tuple measure_rows{
    // name, kind, similarity, ordered pairs, transform, term, finisher
    measure_row{"manhattan", measure_kind::manhattan, false, false, value_transform::none, absolute_difference{},
                finisher::none},
    measure_row{"euclidean", measure_kind::euclidean, false, false, value_transform::none, squared_difference{},
                finisher::square_root},
    measure_row{"squared_euclidean", measure_kind::squared_euclidean, false, false, value_transform::none,
                squared_difference{}, finisher::none},
    measure_row{"canberra", measure_kind::canberra, false, false, value_transform::none, canberra_term{},
                finisher::none},
    measure_row{"squared_chord", measure_kind::squared_chord, false, false, value_transform::signed_sqrt,
                squared_difference{}, finisher::none},
    measure_row{"squared_chisquared", measure_kind::squared_chisquared, false, false, value_transform::none,
                chisquared_term{}, finisher::none},
    measure_row{"jaccard", measure_kind::jaccard, true, false, value_transform::none, jaccard_ratio{},
                finisher::none},
    measure_row{"bob", measure_kind::bob, true, true, value_transform::none, bob_ratio{}, finisher::none},
    measure_row{"sorensen", measure_kind::sorensen, true, false, value_transform::none, sorensen_ratio{},
                finisher::none},
    measure_row{"simple_matching", measure_kind::simple_matching, true, false, value_transform::none,
                matching_ratio{}, finisher::none},
    measure_row{"dot_product", measure_kind::dot_product, true, false, value_transform::none, product_term{},
                finisher::none},
    measure_row{"correlation", measure_kind::correlation, true, false, value_transform::none, pearson{},
                finisher::none},
};

inline constexpr std::size_t measure_count = std::tuple_size_v<decltype(measure_rows)>;

template <measure_kind Kind>
inline constexpr const auto& row_of = std::get<static_cast<std::size_t>(Kind)>(measure_rows);

template <measure_kind Kind>
using term_of = decltype(row_of<Kind>.term);

// Row i is the row of kind i, so that a kind finds its row by position.
static_assert(std::apply(
    [](const auto&... row) {
      std::size_t position = 0;
      return ((static_cast<std::size_t>(row.kind) == position++) && ...);
    },
    measure_rows));

// Only the values that a sum's terms see are transformed, and only a sum is
// finished.
static_assert(std::apply(
    [](const auto&... row) {
      return ((decltype(row.term)::family == measure_family::sum_of_terms ||
               (row.transform == value_transform::none && row.finish == finisher::none)) &&
              ...);
    },
    measure_rows));

// Calls visit.template operator()<Kind>() with the kind as a constant. Every
// kind has its case, without a default, so that the compiler names this
// place when a kind is added.
template <typename Visit>
[[gnu::always_inline]] inline void visit_measure(measure_kind kind, Visit&& visit) {
  switch (kind) {
    case measure_kind::manhattan:
      return visit.template operator()<measure_kind::manhattan>();
    case measure_kind::euclidean:
      return visit.template operator()<measure_kind::euclidean>();
    case measure_kind::squared_euclidean:
      return visit.template operator()<measure_kind::squared_euclidean>();
    case measure_kind::canberra:
      return visit.template operator()<measure_kind::canberra>();
    case measure_kind::squared_chord:
      return visit.template operator()<measure_kind::squared_chord>();
    case measure_kind::squared_chisquared:
      return visit.template operator()<measure_kind::squared_chisquared>();
    case measure_kind::jaccard:
      return visit.template operator()<measure_kind::jaccard>();
    case measure_kind::bob:
      return visit.template operator()<measure_kind::bob>();
    case measure_kind::sorensen:
      return visit.template operator()<measure_kind::sorensen>();
    case measure_kind::simple_matching:
      return visit.template operator()<measure_kind::simple_matching>();
    case measure_kind::dot_product:
      return visit.template operator()<measure_kind::dot_product>();
    case measure_kind::correlation:
      return visit.template operator()<measure_kind::correlation>();
  }
}

}  // namespace turvek
