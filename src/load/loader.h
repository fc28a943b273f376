// Loading: every modern data base in list order, then every fossil one, each
// completely before the next: raw data file, meta data file, rule file,
// working variables. This is the only code that opens data, meta and rule
// files; the readers and the rule parser take text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "common/text_input.h"
#include "database/data_base.h"
#include "rules/rule_file.h"
#include "rundesc/run_description.h"

namespace turvek {

using data_base_list = std::vector<std::unique_ptr<data_base>>;

struct loaded_bases {
  data_base_list modern;
  data_base_list fossil;
};

// With a pool, the readers share each large file among its workers; the
// data bases and messages are the same without.
loaded_bases load_data_bases(const run_settings& settings, worker_pool* pool = nullptr);

// One data base with the files of a block, loaded completely; with room,
// its files are read into it.
std::unique_ptr<data_base> load_data_base(const data_base_files& files, bool verbose, worker_pool* pool = nullptr,
                                          read_room* room = nullptr);

// Open the file by its path and hand it to the reader of its format; a file
// that cannot be opened or read draws its warning and the run goes on.
void read_data_file(data_base& base, bool verbose, worker_pool* pool = nullptr, read_room* room = nullptr);
void read_meta_file(data_base& base, bool verbose, worker_pool* pool = nullptr, read_room* room = nullptr);

// Under every dissimilarity a sample without any value is 0 away from
// everything: warns once for a data base with working variables where some
// samples have every working value missing.
void warn_samples_without_value(const data_base& base);

// A working value that is infinite or not a number (a rule that divides by a
// sum of 0) makes the sample's distances so, and such
// distances rank nowhere in particular: warns once for a data base with such
// samples.
void warn_samples_not_finite(const data_base& base);

// Two working variables of one name from two columns of the data file
// (names that clean alike) pair in turn with that name's variables in
// another data base, and one left over with nothing: warns once for a data
// base with such names, as the unmatched warning would blame the other
// data base.
void warn_shared_names(const data_base& base);

// The rules of the file at path: none for an empty path, and none with a
// warning when it cannot be opened (its path then joins unopened).
rule_set read_rule_file(const std::string& path, std::vector<std::string>* unopened = nullptr);

}  // namespace turvek
