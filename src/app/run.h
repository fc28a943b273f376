// Program entry: the command line, and the stages of one run in order.
#pragma once

namespace turvek {

// Runs the program; returns the exit status (0 after the banner or a
// complete run, 1 after any error).
int run_program(int argc, char** argv);

}  // namespace turvek
