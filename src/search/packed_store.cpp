#include "common/exact_arithmetic.h"

#include "search/packed_store.h"

namespace turvek {
namespace {

// Whether the table pairs every variable of the modern data base, in order:
// then its packing is the same whichever data base the table starts from.
bool pairs_every_variable(const match_table& table, const data_base& modern) {
  const std::size_t variables = modern.variable_names.size();
  if (table.size() <= variables || table[variables].fossil_index >= 0) return false;
  for (std::size_t k = 0; k < variables; ++k) {
    if (table[k].modern_index != static_cast<int>(k)) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const packed_modern> packed_store::packed(std::size_t m, const match_table& table, worker_pool& pool) {
  if (kept_.size() < run_.modern_bases().size()) kept_.resize(run_.modern_bases().size());
  const data_base& modern = *run_.modern_bases()[m];
  const bool every_variable = pairs_every_variable(table, modern);
  std::shared_ptr<const packed_modern>& kept = kept_[m];
  if (every_variable && kept) return kept;
  // The kept copy goes first, so that the two are not held at once here.
  kept.reset();
  auto made = std::make_shared<const packed_modern>(pack_modern(run_.measure().kind, modern, table, pool));
  if (every_variable) kept = made;
  return made;
}

}  // namespace turvek
