// Which modern samples may predict a left-out one: every other sample
// (leave-one-out), those farther away than a distance (h-block), or those
// of other sites (leave-site-out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/loaded_run.h"

namespace turvek {

struct cross_validation {
  enum class scheme { leave_one_out, h_block, group };
  scheme kind = scheme::leave_one_out;
  std::string text = "loo";  // as given, the name the evaluation table shows
  double kilometres = 0;     // h_block: samples at most this far away are left out too
  std::string meta_name;     // group: the modern meta variable, as given
};

// "loo", "hblock:KM" (KM a decimal number of at least 0) or "group:META";
// nothing for any other text.
std::optional<cross_validation> parse_cross_validation(std::string_view text);

// The modern meta variables of latitude and longitude, as given.
struct coordinate_names {
  std::string latitude;
  std::string longitude;
};

// "LAT,LON", split at the first comma; nothing without two names.
std::optional<coordinate_names> parse_coordinate_names(std::string_view text);

constexpr double earth_radius_km = 6371;

// The great-circle distance in kilometres of two points given in decimal
// degrees, by the haversine formula on a sphere of earth_radius_km:
// a = sin^2(dlat / 2) + cos(lat1) cos(lat2) sin^2(dlon / 2),
// d = 2 R asin(sqrt(min(1, a))).
double great_circle_km(double latitude1, double longitude1, double latitude2, double longitude2);

// A coordinate as a number: a finite decimal number other than -999 within
// limit (90 for a latitude, 180 for a longitude) in size, read as every
// meta figure is (decimal_comma for a meta file that writes 26,5).
std::optional<double> coordinate_number(const meta_value& value, double limit, bool decimal_comma = false);

// The modern samples a scheme lets predict each other. Positions are those
// of the run's modern samples.
class modern_exclusions {
 public:
  // Finds the scheme's meta variables and reads every modern sample's
  // coordinates or site. Ends the run when a name matches no modern meta
  // variable, and under h-block without names when no modern data base has
  // a latitude and a longitude; warns about the samples the scheme cannot
  // place, which are neither predicted nor used as analogs.
  modern_exclusions(const loaded_run& run, const cross_validation& scheme,
                    const std::optional<coordinate_names>& coordinates);

  const cross_validation& scheme() const { return scheme_; }
  bool usable(std::size_t position) const { return usable_[position] != 0; }
  std::size_t size() const { return usable_.size(); }

  // The stretches [first, first + count) of positions, in order, that
  // sample row may take as analogs: never row itself, no sample the scheme
  // cannot place, none of row's block or site. Empty for a sample that is
  // not usable.
  void kept_stretches(std::size_t row, std::vector<std::pair<std::size_t, std::size_t>>& stretches) const;

  // Whether sample row leaves out sample other (row itself included).
  bool leaves_out(std::size_t row, std::size_t other) const;

 private:
  struct place {
    double latitude, longitude;  // degrees
    double x, y, z;              // on the unit sphere
  };
  void read_coordinates(const loaded_run& run, const std::optional<coordinate_names>& names);
  void read_sites(const loaded_run& run);
  bool within(std::size_t row, std::size_t other) const;

  cross_validation scheme_;
  std::vector<std::uint8_t> usable_;
  std::vector<place> places_;      // h_block
  double haversine_limit_ = 0;     // h_block: the haversine term a at the distance
  std::vector<std::int32_t> sites_;  // group
};

}  // namespace turvek
