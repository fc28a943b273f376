#include "driver/search.h"

#include "common/messages.h"

namespace turvek {

// Placeholder: the search is not built yet, so a run stops after loading.
measure_function select_measure(run_settings&) { return nullptr; }
void settle_report_names(run_settings&) {}
void run_search(run_settings&, measure_function, bool, report_writer&, int) {}

}  // namespace turvek
