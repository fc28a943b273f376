/*
 * Moves one token on, ending the run when none is left.
 */
#include "common/exact_arithmetic.h"

#include "rundesc/token_cursor.h"

#include "common/messages.h"

namespace turvek {

void token_cursor::advance() {
  if (i_ + 1 >= tokens_.size()) fatal_error("%s", end_message_);
  ++i_;
}

}  // namespace turvek
