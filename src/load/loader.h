// Loading: every modern data base in list order, then every fossil one, each
// completely before the next: raw data file, meta data file, rule file,
// working variables.
#pragma once

#include "database/data_base.h"
#include "rundesc/run_description.h"

namespace turvek {

void load_all_data_bases(run_settings& settings);
void load_data_base(data_base& base, bool verbose);

// Open the file by its path and hand it to the reader of its format; a file
// that cannot be opened or read draws its warning and the run goes on.
void read_data_file(data_base& base, bool verbose);
void read_meta_file(data_base& base, bool verbose);

}  // namespace turvek
