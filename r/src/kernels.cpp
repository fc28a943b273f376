#include "common/exact_arithmetic.h"

// The distance kernels, compiled at the optimization level of the
// program's release build. R builds packages at -O2, and R CMD check
// refuses -O flags in Makevars; at -O2 GCC leaves the kernels' short loops
// over the vectors of a group rolled, and the kernels take about 1.6 times
// the program's cycles. The level adds to the pragmas before
// and after it (contraction off, no errno), which hold as well: the
// package's tests check its distances against the reference measures bit
// for bit.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include "measures/packed_measures.cpp"
