/*
 * Flattens the modern data bases into one sequence of sample pointers with parallel base indices,
 * so that a run position leads straight to its sample and data base.
 */
#include "common/exact_arithmetic.h"

#include "search/loaded_run.h"

#include <utility>

namespace turvek {

loaded_run::loaded_run(data_base_list modern, data_base_list fossil, const measure_descriptor& measure,
                       std::vector<std::string> report_meta_names, int closest)
    : modern_bases_(std::move(modern)),
      fossil_bases_(std::move(fossil)),
      measure_(&measure),
      report_meta_names_(std::move(report_meta_names)),
      closest_(closest) {
  // Bases of 3, 0 and 2 samples give starts 0, 3, 3 and base_of_ 0, 0, 0, 2, 2: an empty base
  // shares its start with the next.
  for (std::size_t b = 0; b < modern_bases_.size(); ++b) {
    base_start_.push_back(modern_.size());
    for (const sample& s : modern_bases_[b]->samples) {
      modern_.push_back(&s);
      base_of_.push_back(static_cast<std::uint32_t>(b));
    }
  }
}

std::size_t loaded_run::fossil_count() const {
  std::size_t total = 0;
  for (const auto& base : fossil_bases_) total += base->samples.size();
  return total;
}

loaded_bases loaded_run::release() && {
  modern_.clear();
  base_of_.clear();
  base_start_.clear();
  return loaded_bases{std::move(modern_bases_), std::move(fossil_bases_)};
}

}  // namespace turvek
