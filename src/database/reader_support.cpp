#include "database/reader_support.h"

#include "common/output.h"

namespace turvek {

void print_name_list(const char* kind, const std::string& path, const std::vector<std::string>& names) {
  print_formatted("%s names from input file %s\n", kind, path.c_str());
  int index = 0;
  for (const std::string& name : names) print_formatted("  %d: \"%s\"\n", index++, name.c_str());
}

sample_index::sample_index(const std::vector<sample>& samples) {
  first_.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) first_.try_emplace(samples[i].name, static_cast<int>(i));
}

int sample_index::find(std::string_view name) const {
  auto found = first_.find(name);
  return found == first_.end() ? -1 : found->second;
}

}  // namespace turvek
