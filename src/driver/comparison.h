// One element of a fossil sample's ranking.
#pragma once

#include "database/data_base.h"

namespace turvek {

struct comparison {
  const sample* modern_sample;
  double distance;
};

}  // namespace turvek
