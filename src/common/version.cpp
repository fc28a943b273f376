/*
 * Defines the program's version string in one place.
 */
#include "common/exact_arithmetic.h"

#include "common/version.h"

namespace turvek {

// Const would make this file-local without the header's extern declaration.
const char* const version_text = "TURVEK 1.5 20-Apr-2005";

}  // namespace turvek
