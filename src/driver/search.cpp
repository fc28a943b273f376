#include "driver/search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "common/messages.h"
#include "rundesc/name_compare.h"

namespace turvek {

measure_function select_measure(run_settings& settings) {
  measure_function measure = lookup_measure(settings.measure_name);
  if (measure == nullptr) fatal_error("Error: unknown distance measure \"%s\"", settings.measure_name.c_str());
  settings.similarity = lookup_similarity(settings.measure_name) != 0;
  return measure;
}

void settle_report_names(run_settings& settings) {
  std::vector<std::string>& names = settings.report_meta_names;
  bool all = std::any_of(names.begin(), names.end(),
                         [](const std::string& name) { return name_compare(name, "all") == 0; });
  if (!all) return;
  names.clear();
  try {
    for (const auto& base : settings.modern_bases) {
      for (const std::string& name : base->meta_variable_names) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not enlarge space for output meta data names");
  }
}

match_table build_match_table(const data_base& fossil, const data_base& modern) {
  const std::vector<std::string>& fossil_names = fossil.variable_names;
  const std::vector<std::string>& modern_names = modern.variable_names;
  match_table table;
  try {
    table.reserve(std::min(fossil_names.size(), modern_names.size()) + 1);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate space for match table");
  }
  // Both lists are sorted byte-wise, so one merge pass pairs them. Names
  // left over when one list runs out are not reported.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < fossil_names.size() && j < modern_names.size()) {
    int order = fossil_names[i].compare(modern_names[j]);
    if (order < 0) {
      print_message("Warning: data from %s contains variable \"%s\" not found in %s", fossil.data_path.c_str(),
                    fossil_names[i].c_str(), modern.data_path.c_str());
      ++i;
    } else if (order > 0) {
      print_message("Warning: data from %s contains variable \"%s\" not found in %s", modern.data_path.c_str(),
                    modern_names[j].c_str(), fossil.data_path.c_str());
      ++j;
    } else {
      table.push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
      ++i;
      ++j;
    }
  }
  table.push_back({-1, -1});
  return table;
}

int compare_ascending(const comparison& a, const comparison& b) {
  if (a.distance < b.distance) return -1;
  if (a.distance > b.distance) return 1;
  return 0;
}

int compare_descending(const comparison& a, const comparison& b) {
  if (a.distance < b.distance) return 1;
  if (a.distance > b.distance) return -1;
  return 0;
}

namespace {

int total_modern_samples(const run_settings& settings) {
  int total = 0;
  for (const auto& base : settings.modern_bases) total += base->sample_count();
  return total;
}

bool any_fossil_sample(const run_settings& settings) {
  return std::any_of(settings.fossil_bases.begin(), settings.fossil_bases.end(),
                     [](const auto& base) { return base->sample_count() > 0; });
}

// The ranking of one fossil sample. The comparators alone are no strict
// weak order once a distance is not a number, so the ranking uses a total
// order instead: numbers by the comparator, then every not-a-number, and
// equal distances in the order the modern samples were met.
class ranking {
 public:
  ranking(int total, bool similarity) : similarity_(similarity) {
    try {
      filled_.resize(total);
      order_.resize(total);
      ranked_.resize(total);
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate space for comparison array");
    }
  }

  // Element n of the comparison array, filled anew for every fossil sample.
  comparison& operator[](std::size_t n) { return filled_[n]; }

  // The best count elements in rank order.
  std::span<const comparison> best(std::size_t count) {
    std::iota(order_.begin(), order_.end(), 0);
    auto first = order_.begin();
    auto last = first + static_cast<std::ptrdiff_t>(count);
    std::partial_sort(first, last, order_.end(), [this](std::int32_t a, std::int32_t b) { return before(a, b); });
    for (std::size_t r = 0; r < count; ++r) ranked_[r] = filled_[order_[r]];
    return std::span<const comparison>(ranked_.data(), count);
  }

 private:
  bool before(std::int32_t a, std::int32_t b) const {
    const comparison& x = filled_[a];
    const comparison& y = filled_[b];
    bool x_nan = std::isnan(x.distance);
    bool y_nan = std::isnan(y.distance);
    if (x_nan != y_nan) return y_nan;
    if (!x_nan) {
      int order = similarity_ ? compare_descending(x, y) : compare_ascending(x, y);
      if (order != 0) return order < 0;
    }
    return a < b;
  }

  bool similarity_;
  std::vector<comparison> filled_;
  std::vector<std::int32_t> order_;
  std::vector<comparison> ranked_;
};

}  // namespace

// The threads count is accepted for a parallel search; this one runs in the
// calling thread.
void run_search(run_settings& settings, measure_function measure, bool similarity, report_writer& report,
                int /*threads*/, const search_observer& observer) {
  const int total = total_modern_samples(settings);
  const bool has_fossils = any_fossil_sample(settings);
  if (has_fossils && settings.closest > total) {
    print_message("Warning: closest %d exceeds the %d modern samples; reporting %d analogs per sample",
                  settings.closest, total, total);
  }
  // Rows beyond the modern samples are never asked of the ranking.
  const std::size_t count = static_cast<std::size_t>(std::clamp(settings.closest, 0, total));

  ranking comparisons(total, similarity);
  std::vector<match_table> tables(settings.modern_bases.size());
  for (const auto& fossil_base : settings.fossil_bases) {
    bool first_sample = true;
    for (const sample& fossil : fossil_base->samples) {
      std::size_t n = 0;
      for (std::size_t m = 0; m < settings.modern_bases.size(); ++m) {
        const data_base& modern_base = *settings.modern_bases[m];
        // Built just before the first comparison with this modern data
        // base, so the warnings come in modern data base order.
        if (first_sample) tables[m] = build_match_table(*fossil_base, modern_base);
        for (const sample& modern : modern_base.samples) {
          comparisons[n++] = comparison{&modern, measure(fossil, modern, tables[m])};
        }
      }
      first_sample = false;
      std::span<const comparison> ranked = comparisons.best(count);
      report.write_report_block(fossil, ranked);
      if (observer) observer(fossil, ranked);
    }
  }
}

}  // namespace turvek
