// The verbose summary of the settings, printed before anything is loaded.
#pragma once

#include "rundesc/run_description.h"

namespace turvek {

void print_summary(const run_settings& settings);

}  // namespace turvek
