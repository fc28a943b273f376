// The first include of every source file, ahead of every other header: from
// here to the end of the file each multiply and each add is rounded on its
// own, as written, whatever the compiler's flags. The build passes
// -ffp-contract=off as well; the pragma keeps the arithmetic exact where a
// build sets its own flags, as R does for packages in GNU dialects, in which
// GCC fuses a multiply and an add wherever the machine has the instruction.
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
