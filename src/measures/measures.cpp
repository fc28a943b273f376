#include "measures/measures.h"

namespace turvek {

const std::vector<measure_entry>& measure_table() {
  static const std::vector<measure_entry> table;
  return table;
}

measure_function lookup_measure(std::string_view) { return nullptr; }
int lookup_similarity(std::string_view) { return 0; }

}  // namespace turvek
