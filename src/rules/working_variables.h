// Working variables: the sorted variables the measures see, built from the
// raw variables and the rule set; each sample gets its working values.
#pragma once

#include "common/parallel.h"
#include "database/data_base.h"
#include "rules/rule_file.h"

namespace turvek {

// Fills base.variable_names and every sample's values, releases the raw
// values and leaves rules empty. The samples are shared among the pool's
// workers when there is one and they are many.
void build_working_variables(data_base& base, rule_set& rules, bool verbose, worker_pool* pool = nullptr);

}  // namespace turvek
