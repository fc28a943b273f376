#include "common/exact_arithmetic.h"

#include "database/formats.h"

#include "common/name_compare.h"

namespace turvek {

const std::vector<format_entry>& format_table() {
  // One row a line, its name first: the fuzz build (fuzz/CMakeLists.txt) and
  // the documentation check (tests/docs/check_examples.py) read the names
  // from here.
  static const std::vector<format_entry> table = {
      {"tab", read_tab_data, read_tab_meta},
      {"specmap", read_specmap_data, read_specmap_meta},
      {"napd-ascii", read_napd_data, read_napd_meta},
      {"csv", read_csv_data, read_csv_meta},
  };
  return table;
}

const format_entry& choose_format(std::string_view format) {
  for (const format_entry& entry : format_table())
    if (name_compare(format, entry.name) == 0) return entry;
  return format_table().front();
}

bool known_format(std::string_view format) {
  if (format.empty()) return true;
  for (const format_entry& entry : format_table())
    if (name_compare(format, entry.name) == 0) return true;
  return false;
}

}  // namespace turvek
