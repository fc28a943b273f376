#include "common/exact_arithmetic.h"

// NAPD ASCII files: one file holds the header, the counts of taxa and
// samples, the taxon names and, per sample, a comment line with its position
// and origin, its name and its counts. The data reader takes the names and
// counts, the meta reader the comment lines; a data base normally names the
// same file for both.
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/text_input.h"
#include "database/delimited_table.h"
#include "database/formats.h"
#include "database/reader_support.h"

namespace turvek {
namespace {

constexpr std::string_view napd_header = "# NAPD ASCII Format";
constexpr std::size_t taxon_name_column = 17;  // columns 1-17 of a taxon line are not read
constexpr std::size_t field_width = 8;
constexpr std::size_t fields_per_line = 10;
constexpr std::size_t value_columns = field_width * fields_per_line;  // columns 1-80

constexpr std::array<const char*, 5> napd_meta_names = {"Lat", "Lon", "Country", "State or Province", "PubIndx"};
enum meta_slot { lat_slot, lon_slot, country_slot, state_slot, pub_index_slot };

struct napd_counts {
  int taxa;
  int samples;
};

// The next run of decimal digits from position at on; anything else before it
// is passed over. A run whose value does not fit an int counts as no number.
std::optional<int> next_count(std::string_view line, std::size_t& at) {
  while (at < line.size() && (line[at] < '0' || line[at] > '9')) ++at;
  if (at == line.size()) return std::nullopt;
  std::int64_t value = 0;
  bool fits = true;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
    value = value * 10 + (line[at] - '0');
    if (value > INT32_MAX) {
      fits = false;
      value = 0;  // keeps the walk over the rest of the run from overflowing
    }
  }
  if (!fits) return std::nullopt;
  return static_cast<int>(value);
}

// Both readers begin alike: leading blank lines, the header, comment lines,
// the counts line. Nothing when the file ends before the counts line.
std::optional<napd_counts> read_napd_start(line_reader& lines, const std::string& path) {
  std::string_view line;
  do {
    if (!lines.next(line)) return std::nullopt;
  } while (is_blank(line));
  if (!line.starts_with(napd_header))
    fatal_error("Error: expected NAPD ASCII header line, got \"%s\" in line %d of file %s", std::string(line).c_str(),
                lines.line_number(), path.c_str());
  // A blank line ends the comments and fails below as the counts line.
  while (line.starts_with('#'))
    if (!lines.next(line)) return std::nullopt;
  std::size_t at = 0;
  std::optional<int> taxa = next_count(line, at);
  std::optional<int> samples = taxa ? next_count(line, at) : std::nullopt;
  if (!samples)
    fatal_error("Error: expected two numbers, got \"%s\" in line %d of file %s", std::string(line).c_str(),
                lines.line_number(), path.c_str());
  return napd_counts{*taxa, *samples};
}

// Past the counts line every line is required.
std::string_view required_line(line_reader& lines, const std::string& path) {
  std::string_view line;
  if (!lines.next(line))
    fatal_error("Error: unexpected end of file at line %d of %s", lines.line_number(), path.c_str());
  return line;
}

void skip_required_lines(line_reader& lines, std::int64_t count, const std::string& path) {
  for (std::int64_t i = 0; i < count; ++i) required_line(lines, path);
}

// Columns 18 to the last non-blank character, kept whole however long.
std::string_view taxon_name(std::string_view line) {
  if (line.size() <= taxon_name_column) return {};
  std::string_view name = line.substr(taxon_name_column);
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  return name;
}

// The count fields of a value line: its 8-column fields, as many as it
// holds.
std::size_t value_fields(std::string_view line) {
  // Blanks after the ten fields of a full line, or a last field shorter than
  // eight columns that holds only blanks (an editor's trailing space), are
  // no count of 0, which would shift the sample's later counts.
  std::size_t end = line.size();
  while (end > value_columns && is_space(line[end - 1])) --end;
  const std::size_t partial = end % field_width;
  if (partial != 0 && is_blank(line.substr(end - partial, partial))) end -= partial;
  return (end + field_width - 1) / field_width;
}

// Reads the value lines of a sample of count values: each line gives its
// fields, in order, until count are given; fields beyond the last needed one
// are ignored. take(line, first, fields) gets each line, the index of its
// first value and how many of its fields are taken.
template <typename Take>
void read_value_lines(line_reader& lines, std::size_t count, const std::string& path, Take take) {
  std::size_t filled = 0;
  while (filled < count) {
    const std::string_view line = required_line(lines, path);
    const std::size_t fields = std::min(value_fields(line), count - filled);
    take(line, filled, fields);
    filled += fields;
  }
}

// The count fields that are no numbers, said once after the file as the
// tab reader says them: a comma decimal or a text read as 0 would otherwise
// go unseen.
struct odd_fields {
  int count = 0;
  std::string first_text;  // the first one's 8 columns, and its line
  int first_line = 0;
};

// Fills the sample's values, each field read as the tab reader reads a
// number field.
void read_sample_values(line_reader& lines, sample& s, const std::string& path, odd_fields& odd) {
  read_value_lines(lines, s.raw_values.size(), path, [&](std::string_view line, std::size_t first, std::size_t fields) {
    for (std::size_t k = 0; k < fields; ++k) {
      const std::string_view field = line.substr(k * field_width, field_width);
      const field_value value = table_number(field, ' ');
      s.raw_values[first + k] = value.value;
      if (value.not_a_number && odd.count++ == 0) {
        odd.first_text = field;
        odd.first_line = lines.line_number();
      }
    }
  });
}

// The meta line's items, in the order they are handled.
struct meta_item {
  std::string_view tag;
  meta_slot slot;
};
constexpr std::array<meta_item, 5> meta_items = {{
    {"Lat:", lat_slot},
    {"Lon:", lon_slot},
    {"USA:", state_slot},
    {"CAN:", state_slot},  // handled after "USA:", so it wins when both are there
    {"PubIndx:", pub_index_slot},
}};

// Cuts a sample meta line (it begins with "#") into the five slots. The cut
// works on a copy, writing end marks ('\0') in place: the white space before
// each item and, for "Lat:" and "Lon:", the one character before the item
// too, so "Lon: -80.2Lat: 45.5" gives Lon "-80.". Each value runs from its
// start to the next end mark. False when none of the items is on the line.
bool cut_meta_line(std::string_view line, std::vector<meta_value>& slots) {
  std::string copy = tabs_as_blanks(line);  // white space either way, and no tab in a value
  std::array<std::size_t, meta_items.size()> found{};
  for (std::size_t i = 0; i < meta_items.size(); ++i) found[i] = copy.find(meta_items[i].tag);

  std::array<std::optional<std::size_t>, napd_meta_names.size()> starts;
  bool any = false;
  for (std::size_t i = 0; i < meta_items.size(); ++i) {
    std::size_t at = found[i];
    if (at == std::string::npos) continue;
    any = true;
    const meta_item& item = meta_items[i];
    // The walk never touches the first character; at >= 1 as column 1 is "#".
    for (std::size_t k = at - 1; k > 0 && is_space(copy[k]); --k) copy[k] = '\0';
    if (item.slot == lat_slot || item.slot == lon_slot) {
      copy[at - 1] = '\0';
    } else if (item.slot == state_slot) {
      copy[at + 3] = '\0';  // the colon: the item itself reads "USA" or "CAN"
      starts[country_slot] = at;
    }
    std::size_t value = at + item.tag.size();
    while (value < copy.size() && is_space(copy[value])) ++value;
    starts[item.slot] = value;
  }
  for (std::size_t slot = 0; slot < starts.size(); ++slot) {
    if (!starts[slot]) continue;
    std::size_t start = *starts[slot];
    slots[slot] = copy.substr(start, copy.find('\0', start) - start);
  }
  return any;
}

}  // namespace

void read_napd_data(data_base& base, std::string_view text, bool verbose, const parse_workers&) {
  const std::string& path = base.data_path;
  line_reader lines(text);
  std::optional<napd_counts> counts = read_napd_start(lines, path);
  if (!counts) return;

  // Names are added as their lines are read, so a count the file does not
  // hold runs into the end of file rather than into a huge allocation.
  try {
    for (int i = 0; i < counts->taxa; ++i) base.raw_variable_names.emplace_back(taxon_name(required_line(lines, path)));
  } catch (const std::bad_alloc&) {
    fatal_error("Error: unable to allocate raw name buffer");
  }
  if (verbose) print_name_list("Cell", path, base.raw_variable_names);

  // Likewise the samples: the array grows as they are read.
  odd_fields odd;
  for (int i = 0; i < counts->samples; ++i) {
    // Blank lines between sample blocks are passed over as comments are: read
    // as a name, a blank line would make the real name the first count and
    // shift every count of the sample by one taxon.
    std::string_view line;
    do {
      line = required_line(lines, path);
    } while (line.starts_with('#') || is_blank(line));
    sample& s = add_raw_sample(base, tabs_as_blanks(line), 0.0);
    read_sample_values(lines, s, path, odd);
    if (verbose) echo_raw_values(s);
  }
  // A counts line that says fewer samples than the file holds would lose
  // the rest without a word; blank lines and comments after them are no
  // samples.
  std::string_view line;
  while (lines.next(line)) {
    if (is_blank(line) || line.starts_with('#')) continue;
    print_message(warning_kind::unread_samples,
                  "Warning: %s holds more than the %d samples of its counts line; line %d and after are not read: "
                  "\"%s\"",
                  path.c_str(), counts->samples, lines.line_number(), std::string(line).c_str());
    break;
  }
  if (odd.count > 0) warn_fields_not_numbers(path, odd.count, odd.first_text, odd.first_line);
}

void read_napd_meta(data_base& base, std::string_view text, bool verbose, const parse_workers&) {
  const std::string& path = base.meta_path;
  line_reader lines(text);
  std::optional<napd_counts> counts = read_napd_start(lines, path);
  if (!counts) return;
  // This file's own counts; the data base's numbers stay as the data reader set them.
  // Its value lines are counted, ten counts to a line, as the format writes them.
  constexpr auto per_line = static_cast<std::int64_t>(fields_per_line);
  const std::int64_t lines_per_sample = (std::int64_t{counts->taxa} + per_line - 1) / per_line;
  skip_required_lines(lines, counts->taxa, path);

  base.meta_variable_names.assign(napd_meta_names.begin(), napd_meta_names.end());
  if (verbose) print_name_list("Meta", path, base.meta_variable_names);

  const sample_index index(base.samples);

  for (int block = 0; block < counts->samples; ++block) {
    std::vector<meta_value> slots(napd_meta_names.size());
    // Blank lines between blocks are passed over, as the data reader passes
    // them over before a name line.
    auto next_filled_line = [&] {
      std::string_view filled;
      do {
        filled = required_line(lines, path);
      } while (is_blank(filled));
      return filled;
    };
    std::string_view line = next_filled_line();
    // At most one meta line; the line after it is the name line, whatever it holds.
    if (line.starts_with('#')) {
      if (!cut_meta_line(line, slots))
        print_message(warning_kind::meta_mismatch,
                      "Warning: Expected sample meta data, got \"%s\" on line %d of meta file %s",
                      std::string(line).c_str(), lines.line_number(), path.c_str());
      line = next_filled_line();
    }
    const std::string name_line = tabs_as_blanks(line);  // as the data reader names the sample
    std::string_view name = cut_sample_name(name_line);
    int position = index.find(name);
    if (position < 0) {
      print_message(warning_kind::meta_mismatch, "Warning: found meta data but no raw data for sample %s",
                    std::string(name).c_str());
    } else {
      sample& s = base.samples[static_cast<std::size_t>(position)];
      s.meta_values = std::move(slots);  // a later block for the same name wins
      if (verbose) echo_meta_values(position, *s.meta_values);
    }
    skip_required_lines(lines, lines_per_sample, path);
  }
}

}  // namespace turvek
