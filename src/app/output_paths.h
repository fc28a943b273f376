// Outputs that would destroy what the run reads or writes: an output file
// named twice, or named like one of the run's inputs.
#pragma once

#include "app/command_line.h"
#include "rundesc/run_description.h"

namespace turvek {

// Ends the run with "... would be written twice or overwrite an input of
// this run" at the first output (report, --reconstruct, --evaluate, --plot,
// in this order) that names the same file as an input (the run
// description, also when it is read from standard input, every data, meta
// and rule file), as an output before it, or as the file standard output
// or error goes to (unless it is named as that stream, /dev/stdout).
// Files are the same when they have the same device and inode, or, where
// one does not exist yet, the same real folder and name (of where its link
// leads, for a link to no file yet). A file that is not a regular file (a
// pipe, a terminal, a device, also when named /dev/stdout) is the same only
// as another output there; /dev/null, folders and empty names are never the
// same as anything.
void check_output_paths(const command_line& options, const run_settings& settings);

}  // namespace turvek
