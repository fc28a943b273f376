// The run as loading left it: every data base, the measure and the settled
// report names. It is made once after loading; the search and every output
// only read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "load/loader.h"
#include "measures/measures.h"

namespace turvek {

class loaded_run {
 public:
  loaded_run(data_base_list modern, data_base_list fossil, const measure_descriptor& measure,
             std::vector<std::string> report_meta_names, int closest);

  const data_base_list& modern_bases() const { return modern_bases_; }
  const data_base_list& fossil_bases() const { return fossil_bases_; }
  const measure_descriptor& measure() const { return *measure_; }
  bool similarity() const { return measure_->similarity; }
  const std::vector<std::string>& report_meta_names() const { return report_meta_names_; }
  int closest() const { return closest_; }

  // Every modern sample of the run in one sequence, as the search meets
  // them: modern data bases in list order, samples in order. A ranking names
  // its analogs by their position in it.
  std::size_t modern_count() const { return modern_.size(); }
  const sample& modern_sample(std::size_t position) const { return *modern_[position]; }
  // The position in modern_bases() of the data base of a modern sample.
  std::size_t modern_base_of(std::size_t position) const { return base_of_[position]; }
  // The position of a modern data base's first sample.
  std::size_t modern_base_start(std::size_t base) const { return base_start_[base]; }

  std::size_t fossil_count() const;

  // Ends the run and gives its data bases back, for another run under
  // another measure.
  loaded_bases release() &&;

 private:
  data_base_list modern_bases_;
  data_base_list fossil_bases_;
  const measure_descriptor* measure_;
  std::vector<std::string> report_meta_names_;
  int closest_;
  std::vector<const sample*> modern_;
  std::vector<std::uint32_t> base_of_;
  std::vector<std::size_t> base_start_;
};

}  // namespace turvek
