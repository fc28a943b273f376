/*
 * Passes the command line to program_main and returns its result.
 */
#include "common/exact_arithmetic.h"

#include <turvek/turvek.h>

int main(int argc, char** argv) { return turvek::program_main(argc, argv); }
