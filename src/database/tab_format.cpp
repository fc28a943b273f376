#include "common/messages.h"
#include "database/formats.h"

namespace turvek {

void read_tab_data(data_base& base, std::string_view, bool) {
  fatal_error("Error: the tab format is not available yet (raw data file %s)", base.data_path.c_str());
}

void read_tab_meta(data_base& base, std::string_view, bool) {
  fatal_error("Error: the tab format is not available yet (meta data file %s)", base.meta_path.c_str());
}

}  // namespace turvek
