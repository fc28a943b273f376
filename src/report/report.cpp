#include "report/report.h"

namespace turvek {

report_writer::report_writer(const run_settings& settings) : settings_(settings) {}
report_writer::~report_writer() = default;
void report_writer::write_report_block(const sample&, std::span<const comparison>) {}
void report_writer::finish() {}

}  // namespace turvek
