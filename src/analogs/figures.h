// Climate figures read off analogs: which meta values are numbers, the
// weight of an analog, and the mean, weighted mean and standard deviation
// of the analogs' values.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/data_base.h"
#include "search/loaded_run.h"

namespace turvek {

// The sample's meta value in a column of its data base's meta variables
// (-1: none), or nullptr where it has none.
const meta_value* meta_at(const sample& s, int column);

// A meta value as a figure: a decimal number other than the missing mark
// -999. Absent, empty and text values give nothing. With decimal_comma (the
// meta file writes 26,5 for 26.5) a comma is the decimal point.
std::optional<double> meta_number(const meta_value& value, bool decimal_comma = false);

// A report meta name whose values are numbers for at least one modern
// sample, with the figure of every modern sample of the run (by position;
// not a number where the sample has none).
struct numeric_variable {
  std::string name;
  std::vector<double> figures;
};

// A name from the command line as the data bases hold it: underscores
// stand for blanks.
std::string meta_name_of(std::string_view text);

// A fossil meta variable that places the samples of a core: a depth or an
// age, in each fossil data base's column.
struct fossil_axis {
  std::string name;  // as the data bases hold it
  std::vector<const data_base*> bases;
  std::vector<int> columns;  // -1 where a data base has none
  // The sample's meta value, or nullptr where it has none.
  const meta_value* value_of(const sample& s) const;
  // Not a number where that is no number.
  double number_of(const sample& s) const;
};

// The fossil meta variable a name from the command line gives (underscores
// stand for blanks); ends the run when no fossil data base has it.
fossil_axis find_fossil_axis(const loaded_run& run, const std::string& given);

// The report meta names (in list order, as settled by the "all" rule) that
// are numbers for at least one modern sample.
std::vector<numeric_variable> numeric_variables(const loaded_run& run);

// Whether a sample has any working value that is not missing. A fossil
// sample without is 0 away from every modern sample: its ranking is the
// files' order, and figures read off it would be plausible numbers that
// mean nothing, so it is reconstructed from no analog.
bool has_any_value(const sample& s);

// has_any_value of every fossil sample of the run, in the run's order, as
// rankings of count of them hold them (any beyond count as having one).
std::vector<bool> fossils_with_values(const loaded_run& run, std::size_t count);

// The weight of an analog at this distance in the weighted mean:
// 1 / max(d, 1e-6) for a dissimilarity (the floor keeps an identical analog
// finite), the similarity itself for a similarity above 0. 0 means the
// analog takes no part (a similarity of 0 or less, not a number, infinite).
double analog_weight(double distance, bool similarity);

// Running sums over the analogs of one sample, closest first. Inline: the
// bootstrap runs them in its innermost loop.
class analog_sums {
 public:
  // value: the analog's figure, or not a number when it has none.
  void add(double value, double weight) {
    if (std::isnan(value)) return;
    ++count_;
    sum_ += value;
    if (weight > 0) {
      weight_sum_ += weight;
      weighted_sum_ += weight * value;
    }
  }
  std::size_t count() const { return count_; }
  // Not a number when nothing was averaged.
  double mean() const {
    return count_ > 0 ? sum_ / static_cast<double>(count_) : std::numeric_limits<double>::quiet_NaN();
  }
  double weighted_mean() const {
    return weight_sum_ > 0 ? weighted_sum_ / weight_sum_ : std::numeric_limits<double>::quiet_NaN();
  }

 private:
  std::size_t count_ = 0;
  double sum_ = 0;
  double weight_sum_ = 0;
  double weighted_sum_ = 0;
};

// The sample standard deviation of the values that are numbers around
// their mean; not a number for fewer than two.
double sample_deviation(const std::vector<double>& values, double mean);

// "%.6lf" of a figure; "nan" for not a number, whatever its sign.
std::string fixed_six(double value);

// "%.6lf", or an empty field for not a number.
std::string figure_field(double value);

}  // namespace turvek
