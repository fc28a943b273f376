// The libFuzzer harness, built once per name of harness_names(): the build
// gives it its own name (TURVEK_HARNESS) and the whole list it made
// harnesses for (TURVEK_HARNESSES), which it reads from the format table's
// source; a harness stops at once when that list and the table disagree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/targets.h"

namespace {

const turvek::fuzzing::target& harness_target() {
  static const turvek::fuzzing::target target = turvek::fuzzing::target_named(TURVEK_HARNESS);
  return target;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string table;
  for (const std::string& name : turvek::fuzzing::harness_names())
    table.append(table.empty() ? "" : " ").append(name);
  if (table != TURVEK_HARNESSES || !harness_target()) {
    std::fprintf(stderr,
                 "fuzz/CMakeLists.txt read the harnesses %s from the format table's source, but the table gives %s\n",
                 TURVEK_HARNESSES, table.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  turvek::fuzzing::run_target(harness_target(), std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
