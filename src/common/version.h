// The program's version text, printed first in the banner and the summary.
#pragma once

namespace turvek {

extern const char* const version_text;

}  // namespace turvek
