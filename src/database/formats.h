// The file formats and their readers: the one list of formats, from which
// the loader chooses a reader and the fuzz harnesses and documentation
// checks take theirs. Readers take the whole file as text (only the loader
// opens paths), so tests feed them from memory.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "database/data_base.h"

namespace turvek {

class worker_pool;

// Who reads a file: the workers of pool, each taking pieces of whole lines
// of about piece_bytes, or the calling thread alone without a pool. Either
// way the data base, the messages and their order are the same; formats
// whose records span lines read alone.
struct parse_workers {
  worker_pool* pool = nullptr;
  std::size_t piece_bytes = 64 * 1024;  // a fraction of a millisecond of parsing
};

// Fills the raw variables and samples of a data base from its raw data file.
using data_reader = void (*)(data_base& base, std::string_view text, bool verbose, const parse_workers& workers);
// Attaches meta variables and meta values to a data base's samples.
using meta_reader = void (*)(data_base& base, std::string_view text, bool verbose, const parse_workers& workers);

struct format_entry {
  const char* name;
  data_reader read_data;
  meta_reader read_meta;
};

// The formats in the order choose_format tries them; the first, tab, is
// also the default.
const std::vector<format_entry>& format_table();

// The first row whose name the format matches (name_compare: any case, a
// leading part); the tab row when none does.
const format_entry& choose_format(std::string_view format);

// Whether some row matches the format, an empty one standing for tab.
bool known_format(std::string_view format);

void read_tab_data(data_base& base, std::string_view text, bool verbose, const parse_workers& workers = {});
void read_tab_meta(data_base& base, std::string_view text, bool verbose, const parse_workers& workers = {});
void read_specmap_data(data_base& base, std::string_view text, bool verbose, const parse_workers& workers = {});
void read_specmap_meta(data_base& base, std::string_view text, bool verbose, const parse_workers& workers = {});
void read_napd_data(data_base& base, std::string_view text, bool verbose, const parse_workers& workers = {});
void read_napd_meta(data_base& base, std::string_view text, bool verbose, const parse_workers& workers = {});
void read_csv_data(data_base& base, std::string_view text, bool verbose, const parse_workers& workers = {});
void read_csv_meta(data_base& base, std::string_view text, bool verbose, const parse_workers& workers = {});

}  // namespace turvek
