#include "rules/rule_file.h"

#include "common/messages.h"

namespace turvek {

void parse_rule_file(const data_base& base, rule_set&) {
  if (base.transform_path.empty()) return;
  fatal_error("Error: rule files are not available yet (%s)", base.transform_path.c_str());
}

void parse_rule_text(std::string_view, const std::string& path, rule_set&) {
  fatal_error("Error: rule files are not available yet (%s)", path.c_str());
}

}  // namespace turvek
