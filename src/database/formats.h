// The file formats and their readers: the one list of formats, from which
// the loader chooses a reader and the fuzz harnesses and documentation
// checks take theirs. Readers take the whole file as text (only the loader
// opens paths), so tests feed them from memory.
#pragma once

#include <string_view>
#include <vector>

#include "database/data_base.h"

namespace turvek {

// Fills the raw variables and samples of a data base from its raw data file.
using data_reader = void (*)(data_base& base, std::string_view text, bool verbose);
// Attaches meta variables and meta values to a data base's samples.
using meta_reader = void (*)(data_base& base, std::string_view text, bool verbose);

struct format_entry {
  const char* name;
  data_reader read_data;
  meta_reader read_meta;
  // A table of text lines that spreadsheets and editors write, whose
  // encoding and line ends the loader checks.
  bool text_table;
};

// The formats in the order choose_format tries them; the first, tab, is
// also the default.
const std::vector<format_entry>& format_table();

// The first row whose name the format matches (name_compare: any case, a
// leading part); the tab row when none does.
const format_entry& choose_format(std::string_view format);

// Whether some row matches the format, an empty one standing for tab.
bool known_format(std::string_view format);

void read_tab_data(data_base& base, std::string_view text, bool verbose);
void read_tab_meta(data_base& base, std::string_view text, bool verbose);
void read_specmap_data(data_base& base, std::string_view text, bool verbose);
void read_specmap_meta(data_base& base, std::string_view text, bool verbose);
void read_napd_data(data_base& base, std::string_view text, bool verbose);
void read_napd_meta(data_base& base, std::string_view text, bool verbose);
void read_csv_data(data_base& base, std::string_view text, bool verbose);
void read_csv_meta(data_base& base, std::string_view text, bool verbose);

}  // namespace turvek
