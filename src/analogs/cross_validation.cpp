/*
 * Works out which modern samples may serve as analogs for one another under leave-one-out, h-block
 * or group cross-validation. A parsed scheme goes to the constructor of modern_exclusions, which
 * reads coordinates or sites into tables indexed by sample position and clears usable_ for the
 * samples it cannot place. Later queries read just those tables: leaves_out answers for one pair,
 * and kept_stretches joins such answers into runs of positions. An unplaced sample's table entry
 * holds no real value, so usable_ has to be tested before it is read.
 */
#include "common/exact_arithmetic.h"

#include "analogs/cross_validation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "analogs/figures.h"
#include "common/messages.h"
#include "common/name_compare.h"
#include "common/numbers.h"
#include "load/report_names.h"

namespace turvek {

std::optional<cross_validation> parse_cross_validation(std::string_view text) {
  cross_validation result;
  result.text = std::string(text);
  if (text == "loo") return result;
  // A distance of 0 is accepted and still leaves out samples at the very same coordinates, because
  // within compares with <=.
  if (text.rfind("hblock:", 0) == 0) {
    const std::optional<double> kilometres = decimal_number(text.substr(7));
    if (!kilometres || *kilometres < 0) return std::nullopt;
    result.kind = cross_validation::scheme::h_block;
    result.kilometres = *kilometres;
    return result;
  }
  // The size test refuses "group:" with nothing after it. Whether the name exists is settled
  // later, by named_columns.
  if (text.rfind("group:", 0) == 0 && text.size() > 6) {
    result.kind = cross_validation::scheme::group;
    result.meta_name = std::string(text.substr(6));
    return result;
  }
  return std::nullopt;
}

std::optional<coordinate_names> parse_coordinate_names(std::string_view text) {
  // An empty name on either side of the comma is refused. Blanks are kept, so "lat, lon" gives a
  // second name that starts with a blank.
  const std::size_t comma = text.find(',');
  // Exactly two names: a third would be taken into the longitude's name.
  if (comma == std::string_view::npos || comma == 0 || comma + 1 == text.size() ||
      text.find(',', comma + 1) != std::string_view::npos)
    return std::nullopt;
  return coordinate_names{std::string(text.substr(0, comma)), std::string(text.substr(comma + 1))};
}

double great_circle_km(double latitude1, double longitude1, double latitude2, double longitude2) {
  const double radians = std::numbers::pi / 180;
  const double phi1 = latitude1 * radians;
  const double phi2 = latitude2 * radians;
  const double half_dphi = std::sin((latitude2 - latitude1) * radians / 2);
  // The squared sine makes the date line harmless: longitudes 179 and -179 differ by 358 degrees,
  // and sin^2(179) equals sin^2(1), the term of points 2 degrees apart.
  const double half_dlambda = std::sin((longitude2 - longitude1) * radians / 2);
  const double a = half_dphi * half_dphi + std::cos(phi1) * std::cos(phi2) * (half_dlambda * half_dlambda);
  // For nearly opposite points rounding can lift a just above 1, where asin would give not a
  // number; the cap prevents that.
  return 2 * earth_radius_km * std::asin(std::sqrt(std::min(1.0, a)));
}

std::optional<double> coordinate_number(const meta_value& value, double limit, bool decimal_comma) {
  const std::optional<double> number = meta_number(value, decimal_comma);
  if (!number || std::abs(*number) > limit) return std::nullopt;
  return number;
}

namespace {

// The column of a name in each modern data base (-1 where it has none).
std::vector<int> columns_of(const loaded_run& run, const std::string& name) {
  // One entry for each modern data base, in the order of modern_bases(), so that modern_base_of(j)
  // indexes the result.
  std::vector<int> columns;
  for (const auto& base : run.modern_bases()) columns.push_back(meta_columns(*base).find(name));
  return columns;
}

// The first meta variable whose whole name is one of names, ignoring case.
int first_named(const data_base& base, std::initializer_list<std::string_view> names) {
  // The order of the columns decides, not that of names: with columns "lat" and "latitude" in this
  // order, "lat" is taken.
  for (std::size_t c = 0; c < base.meta_variable_names.size(); ++c) {
    const std::string& name = base.meta_variable_names[c];
    for (std::string_view wanted : names) {
      if (name.size() == wanted.size() && name_compare(name, wanted) == 0) return static_cast<int>(c);
    }
  }
  return -1;
}

// A name the command line gave, as the data bases hold it; the run ends
// when no modern data base has it.
std::vector<int> named_columns(const loaded_run& run, const std::string& given) {
  std::vector<int> columns = columns_of(run, meta_name_of(given));
  // A name found in some data bases but not in others is accepted; the samples of the others then
  // count as having no value.
  if (std::all_of(columns.begin(), columns.end(), [](int c) { return c < 0; }))
    fatal_error("Error: no modern meta variable \"%s\"", given.c_str());
  return columns;
}

}  // namespace

// Every sample starts as usable, and the readers clear those they cannot place. Under
// leave-one-out neither reader runs, so places_ and sites_ stay empty and must not be indexed.
modern_exclusions::modern_exclusions(const loaded_run& run, const cross_validation& scheme,
                                     const std::optional<coordinate_names>& coordinates)
    : scheme_(scheme), usable_(run.modern_count(), 1) {
  if (scheme_.kind == cross_validation::scheme::h_block) read_coordinates(run, coordinates);
  if (scheme_.kind == cross_validation::scheme::group) read_sites(run);
}

void modern_exclusions::read_coordinates(const loaded_run& run, const std::optional<coordinate_names>& names) {
  std::vector<int> latitude, longitude;
  if (names) {
    latitude = named_columns(run, names->latitude);
    longitude = named_columns(run, names->longitude);
  } else {
    bool found = false;
    for (const auto& base : run.modern_bases()) {
      latitude.push_back(first_named(*base, {"latitude", "lat"}));
      longitude.push_back(first_named(*base, {"longitude", "long", "lon"}));
      // Both columns must be in the same data base to count as found, since a sample needs both
      // figures to be placed.
      found = found || (latitude.back() >= 0 && longitude.back() >= 0);
    }
    if (!found) fatal_error("Error: no coordinates: name them with --coordinates LAT,LON");
  }
  const double radians = std::numbers::pi / 180;
  // Sized for all samples so that positions index it directly; the entries of unusable samples
  // stay zero.
  places_.resize(run.modern_count());
  std::size_t missing = 0;
  // Figures beyond the ranges (longitudes of 0 to 360, the two columns
  // swapped) are said apart from samples without coordinates.
  std::size_t outside = 0;
  const sample* first_outside = nullptr;
  std::string outside_place;
  for (std::size_t j = 0; j < run.modern_count(); ++j) {
    const std::size_t b = run.modern_base_of(j);
    const sample& s = run.modern_sample(j);
    // The decimal comma is a property of the data base, so it is looked up for each sample's own
    // base.
    const bool comma = run.modern_bases()[b]->meta_decimal_comma;
    auto figure = [&](int column) {
      const meta_value* text = meta_at(s, column);
      return text ? meta_number(*text, comma) : std::nullopt;
    };
    const std::optional<double> lat = figure(latitude[b]);
    const std::optional<double> lon = figure(longitude[b]);
    // The limits themselves are allowed: latitude 90 and longitude -180 are placed, while
    // longitude 200 is counted as outside.
    if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180) {
      usable_[j] = 0;
      if (!lat || !lon) {
        ++missing;
      } else if (outside++ == 0) {
        first_outside = &s;
        // Both figures were read through meta_at just above, so both texts exist here. The message
        // quotes them as the data base writes them.
        outside_place = "latitude " + **meta_at(s, latitude[b]) + ", longitude " +
                        **meta_at(s, longitude[b]);
      }
      continue;
    }
    const double phi = *lat * radians, lambda = *lon * radians;
    places_[j] = {*lat, *lon, std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
  }
  if (missing > 0) {
    print_message(warning_kind::figures_short, "Warning: %d modern samples have no coordinates; not used under %s",
                  static_cast<int>(missing), scheme_.text.c_str());
  }
  if (outside > 0) {
    print_message(warning_kind::figures_short,
                  "Warning: %d modern samples have coordinates beyond |latitude| <= 90 and |longitude| <= 180; the "
                  "first is \"%s\" at %s; not used under %s",
                  static_cast<int>(outside), first_outside->name.c_str(), outside_place.c_str(), scheme_.text.c_str());
  }
  // Solves the haversine formula for its term a at the limit, so that pairs can be compared
  // without asin: a = sin^2(d / 2R). For 1000 km the half angle is 1000 / 12742 = 0.0785 and the
  // limit about 0.00615.
  const double half_angle = scheme_.kilometres / (2 * earth_radius_km);
  // From half the circumference on (about 20015 km) every point is within reach. The sine would
  // fall again beyond a quarter turn and shrink the block, so it is held at 1.
  const double half_chord = half_angle >= std::numbers::pi / 2 ? 1.0 : std::sin(half_angle);
  haversine_limit_ = half_chord * half_chord;
}

void modern_exclusions::read_sites(const loaded_run& run) {
  const std::vector<int> columns = named_columns(run, scheme_.meta_name);
  std::map<std::string, std::int32_t> ids;
  sites_.assign(run.modern_count(), -1);
  std::size_t missing = 0;
  for (std::size_t j = 0; j < run.modern_count(); ++j) {
    const meta_value* value = meta_at(run.modern_sample(j), columns[run.modern_base_of(j)]);
    // An empty text, R's NA and the missing mark name no site.
    if (value == nullptr || !*value || (*value)->empty() || **value == "-999" || **value == "NA") {
      usable_[j] = 0;
      ++missing;
      continue;
    }
    // Sites are numbered by first appearance: texts A, B, A give 0, 1, 0, as try_emplace keeps the
    // number of a known text. The map spans all data bases, so equal texts in two of them are one
    // site.
    sites_[j] = ids.try_emplace(**value, static_cast<std::int32_t>(ids.size())).first->second;
  }
  if (missing > 0) {
    print_message(warning_kind::figures_short, "Warning: %d modern samples have no value of %s; not used under %s",
                  static_cast<int>(missing), scheme_.meta_name.c_str(), scheme_.text.c_str());
  }
}

// Within the h-block distance. The chord between the points on the unit
// sphere settles it unless it lies close to the limit; there the haversine
// formula decides, so the answer is always the formula's.
bool modern_exclusions::within(std::size_t row, std::size_t other) const {
  const place& p = places_[row];
  const place& q = places_[other];
  const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  const double quarter_chord = (dx * dx + dy * dy + dz * dz) / 4;  // the haversine term, up to rounding
  // The absolute part matters when the limit is 0: two samples at one place then fall inside the
  // margin and go on to the formula, which gives 0 <= 0.
  const double margin = haversine_limit_ * 1e-6 + 1e-14;
  if (quarter_chord < haversine_limit_ - margin) return true;
  if (quarter_chord > haversine_limit_ + margin) return false;
  return great_circle_km(p.latitude, p.longitude, q.latitude, q.longitude) <= scheme_.kilometres;
}

bool modern_exclusions::leaves_out(std::size_t row, std::size_t other) const {
  // This test must come first: unusable samples all share site -1 and an all-zero place, and would
  // otherwise compare as real ones.
  if (row == other || !usable_[row] || !usable_[other]) return true;
  switch (scheme_.kind) {
    case cross_validation::scheme::leave_one_out:
      return false;
    case cross_validation::scheme::h_block:
      return within(row, other);
    case cross_validation::scheme::group:
      return sites_[row] == sites_[other];
  }
  return false;
}

void modern_exclusions::kept_stretches(std::size_t row,
                                       std::vector<std::pair<std::size_t, std::size_t>>& stretches) const {
  // The caller's vector is reused from row to row, so the last row's stretches are dropped even
  // when this row gets none.
  stretches.clear();
  if (!usable_[row]) return;
  const std::size_t n = usable_.size();
  // Every sample is usable here, so the row itself is the one gap and no scan is needed: row 2 of
  // 5 gives (0, 2) and (3, 2).
  if (scheme_.kind == cross_validation::scheme::leave_one_out) {
    if (row > 0) stretches.emplace_back(0, row);
    if (row + 1 < n) stretches.emplace_back(row + 1, n - row - 1);
    return;
  }
  // start is the position after the last sample left out. With 6 samples, of which 2 and 3 are
  // left out, the stretches are (0, 2) and, after the loop, (4, 2); neighbouring gaps add no empty
  // stretch.
  std::size_t start = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (!leaves_out(row, j)) continue;
    if (j > start) stretches.emplace_back(start, j - start);
    start = j + 1;
  }
  if (n > start) stretches.emplace_back(start, n - start);
}

}  // namespace turvek
