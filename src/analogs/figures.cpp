#include "common/exact_arithmetic.h"

#include "analogs/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "common/messages.h"
#include "common/numbers.h"
#include "load/report_names.h"

namespace turvek {
namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();

}  // namespace

const meta_value* meta_at(const sample& s, int column) {
  if (column < 0 || !s.meta_values || static_cast<std::size_t>(column) >= s.meta_values->size()) return nullptr;
  return &(*s.meta_values)[static_cast<std::size_t>(column)];
}

namespace {

// Whether a meta text that is no figure says so plainly: empty or blank,
// R's NA, or the missing mark -999.
bool no_figure(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text == "NA") return true;
  const std::optional<double> number = decimal_number(text);
  return number && *number == missing_value;
}

}  // namespace

std::optional<double> meta_number(const meta_value& value, bool decimal_comma) {
  if (!value) return std::nullopt;
  std::optional<double> number = decimal_comma && value->find(',') != std::string::npos
                                     ? decimal_number(comma_as_point(*value))
                                     : decimal_number(*value);
  if (number && *number == missing_value) return std::nullopt;
  return number;
}

std::string meta_name_of(std::string_view text) {
  std::string name(text);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

const meta_value* fossil_axis::value_of(const sample& s) const {
  for (std::size_t b = 0; b < bases.size(); ++b)
    if (bases[b] == s.owner) return meta_at(s, columns[b]);
  return nullptr;
}

double fossil_axis::number_of(const sample& s) const {
  const meta_value* value = value_of(s);
  const std::optional<double> number =
      value != nullptr ? meta_number(*value, s.owner->meta_decimal_comma) : std::nullopt;
  return number ? *number : not_a_number;
}

fossil_axis find_fossil_axis(const loaded_run& run, const std::string& given) {
  fossil_axis axis;
  axis.name = meta_name_of(given);
  bool found = false;
  for (const auto& base : run.fossil_bases()) {
    axis.bases.push_back(base.get());
    axis.columns.push_back(meta_columns(*base).find(axis.name));
    found = found || axis.columns.back() >= 0;
  }
  if (!found) fatal_error("Error: no fossil meta variable \"%s\"", given.c_str());
  return axis;
}

std::vector<numeric_variable> numeric_variables(const loaded_run& run) {
  std::vector<numeric_variable> result;
  std::vector<meta_columns> columns;
  for (const auto& base : run.modern_bases()) columns.emplace_back(*base);
  // Per data base whose meta file writes decimal commas: the first figure
  // written with a comma and the first with a point, each with its variable.
  struct marked_figures {
    std::string comma, comma_name, point, point_name;
  };
  std::vector<marked_figures> marks(run.modern_bases().size());
  for (const std::string& name : run.report_meta_names()) {
    numeric_variable variable{name, std::vector<double>(run.modern_count(), not_a_number)};
    bool has_number = false;
    bool has_column = false;
    std::size_t not_numbers = 0;
    std::string first_not_number;
    for (std::size_t b = 0; b < run.modern_bases().size(); ++b) {
      const data_base& base = *run.modern_bases()[b];
      const int column = columns[b].find(name);
      // The column that names the samples is no climate variable.
      if (column < 0 || (column == 0 && base.meta_names_samples)) continue;
      has_column = true;
      const std::size_t start = run.modern_base_start(b);
      for (std::size_t i = 0; i < base.samples.size(); ++i) {
        const meta_value* value = meta_at(base.samples[i], column);
        if (value == nullptr) continue;
        if (std::optional<double> number = meta_number(*value, base.meta_decimal_comma)) {
          variable.figures[start + i] = *number;
          has_number = true;
          if (base.meta_decimal_comma) {
            const bool comma = (*value)->find(',') != std::string::npos;
            std::string& text = comma ? marks[b].comma : marks[b].point;
            if (text.empty() && (comma || (*value)->find('.') != std::string::npos)) {
              text = **value;
              (comma ? marks[b].comma_name : marks[b].point_name) = name;
            }
          }
        } else if (*value && !no_figure(**value)) {
          if (not_numbers++ == 0) first_not_number = **value;
        }
      }
    }
    if (!has_number) {
      // A column of texts (a biome, a site) is reported, not reconstructed;
      // one whose every value is missing would vanish from the tables
      // without a word.
      if (has_column && not_numbers == 0) {
        print_message(warning_kind::figures_short,
                      "Warning: every value of %s in the modern meta data is missing; it is not reconstructed or "
                      "evaluated",
                      name.c_str());
      }
      continue;
    }
    // A name one modern data base spells otherwise (sst, SST.August) would
    // leave that base's samples out of the figures without a word.
    for (std::size_t b = 0; b < run.modern_bases().size(); ++b) {
      const data_base& base = *run.modern_bases()[b];
      if (columns[b].find(name) >= 0 || base.samples.empty()) continue;
      print_message(warning_kind::figures_short,
                    "Warning: modern data base %s has no meta variable \"%s\"; its samples are left out of that "
                    "variable's figures",
                    base.data_path.c_str(), name.c_str());
    }
    // A climate column with a few texts in it (26,5 in a file that writes
    // decimal points, a note in a cell) would otherwise lose those samples
    // from its figures without a word.
    if (not_numbers > 0) {
      print_message(warning_kind::figure_texts,
                    "Warning: %zu values of %s in the modern meta data are not numbers; the first is \"%s\"; "
                    "those samples are left out of its figures",
                    not_numbers, name.c_str(), first_not_number.c_str());
    }
    result.push_back(std::move(variable));
  }
  // 1.250 beside 26,5: a spreadsheet of a decimal-comma locale writes a
  // point between thousands, read here as a decimal point.
  for (std::size_t b = 0; b < marks.size(); ++b) {
    if (marks[b].comma.empty() || marks[b].point.empty()) continue;
    print_message(warning_kind::decimal_marks,
                  "Warning: %s writes figures with a decimal comma (\"%s\" of %s) and with a point (\"%s\" of %s); "
                  "a point is read as a decimal point, not as a thousands separator",
                  run.modern_bases()[b]->meta_path.c_str(), marks[b].comma.c_str(), marks[b].comma_name.c_str(),
                  marks[b].point.c_str(), marks[b].point_name.c_str());
  }
  return result;
}

bool has_any_value(const sample& s) {
  return std::any_of(s.values.begin(), s.values.end(), [](double v) { return v != missing_value; });
}

std::vector<bool> fossils_with_values(const loaded_run& run, std::size_t count) {
  std::vector<bool> valued;
  for (const auto& base : run.fossil_bases())
    for (const sample& s : base->samples) valued.push_back(has_any_value(s));
  valued.resize(count, true);
  return valued;
}

double analog_weight(double distance, bool similarity) {
  double weight = similarity ? distance : 1.0 / std::max(distance, 1e-6);
  if (std::isnan(distance) || !std::isfinite(weight) || !(weight > 0)) return 0;
  return weight;
}

double sample_deviation(const std::vector<double>& values, double mean) {
  std::size_t count = 0;
  double squares = 0;
  for (double value : values) {
    if (std::isnan(value)) continue;
    ++count;
    squares += (value - mean) * (value - mean);
  }
  if (count < 2) return not_a_number;
  return std::sqrt(squares / static_cast<double>(count - 1));
}

std::string fixed_six(double value) {
  if (std::isnan(value)) return "nan";
  char text[512];
  std::snprintf(text, sizeof text, "%.6lf", value);
  return text;
}

std::string figure_field(double value) { return std::isnan(value) ? std::string() : fixed_six(value); }

}  // namespace turvek
