#include "common/exact_arithmetic.h"

// SPECMAP card images: fixed-column lines of 80 characters. F cards carry the
// counts of the 45 built-in taxa, three cards per sample; M cards and short
// temperature lines carry a core's description. Each reader picks out its own
// kind of line, so one file may serve as both raw data and meta data file.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/output.h"
#include "common/text_input.h"
#include "database/formats.h"
#include "database/reader_support.h"

namespace turvek {
namespace {

// Used exactly as written: no underscore conversion, no trimming.
constexpr std::array<std::string_view, 45> specmap_taxon_names = {
    "O. universa",
    "G. conglobatus",
    "G. ruber (pink)",
    "G. ruber (white)",
    "G. ruber (total)",
    "G. tenellus",
    "G. sacculifer (no sac)",
    "G. sacculifer (with sac)",
    "G. sacculifer (total)",
    "S. dehiscens",
    "G. adamsi",
    "G. aequilateralis",
    "G. calida",
    "G. bulloides",
    "G. falconesis",
    "G. digitata",
    "G. rubescens",
    "G. humilis",
    "G. quinqueloba",
    "G. pachyderma (L)",
    "G. pachyderma (R)",
    "G. dutertrei",
    "G. conglomerata",
    "G. hexagona",
    "P. obliquiloculata",
    "G. inflata",
    "G. truncatulinoides (L)",
    "G. truncatulinoides (R)",
    "G. crassaformis",
    "P-D intergrade",
    "G. hirsuta",
    "G. scitula",
    "G. anfracta",
    "G. menardii",
    "G. tumida",
    "G. m. flexuosa",
    "G. menardii complex (total)",
    "C. nitida",
    "G. glutinata",
    "G. iota",
    "G. bradyi",
    "G. pumilio",
    "H. pelagica",
    "H. digitata",
    "Other",
};

constexpr std::array<std::string_view, 18> specmap_meta_names = {
    "Ship code",       "Cruise Number",     "Core Number",       "Latitude degrees", "Latitude minutes",
    "Latitude tenths", "Longitude degrees", "Longitude minutes", "Longitude tenths", "Marsden-10",
    "Marsden-1",       "Water Depth",       "Core Length",       "Ocean Area",       "Core Type",
    "Depth in Core",   "SST August",        "SST February",
};

// The fields of an M card from column 1 on: a positive width is the next
// meta value, a negative one is passed over. Yields meta slots 1 to 15.
constexpr std::array<int, 17> specmap_meta_widths = {2, 3, 3, -4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, -17, 1};

constexpr std::size_t name_width = 12;       // columns 1-12 of an F card
constexpr std::size_t core_key_width = 8;    // ship code, cruise and core number
constexpr std::size_t counts_per_card = 15;  // columns 13-72, four each
constexpr std::size_t depth_slot = 15;       // "Depth in Core", 0-based
constexpr std::size_t august_slot = 16;
constexpr std::size_t february_slot = 17;

// The character in a 1-based column, or 0 past the end of the line.
char column(std::string_view line, std::size_t number) { return number <= line.size() ? line[number - 1] : '\0'; }

// width characters from a 1-based column, cut short where the line ends.
std::string columns(std::string_view line, std::size_t first, std::size_t width) {
  if (first > line.size()) return std::string();
  return std::string(line.substr(first - 1, width));
}

bool is_card(std::string_view line, char letter, char number) {
  return line.size() >= 80 && column(line, 73) == letter && column(line, 80) == number;
}

// "-999" is a missing count; otherwise the decimal digits read from left to
// right, any other character (blank, sign, decimal point) passed over.
double count_field(std::string_view field) {
  if (field == "-999") return missing_value;
  double count = 0;
  for (char c : field)
    if (c >= '0' && c <= '9') count = count * 10 + (c - '0');
  return count;
}

void read_counts(std::string_view card, sample& s, std::size_t first_value) {
  for (std::size_t i = 0; i < counts_per_card; ++i)
    s.raw_values[first_value + i] = count_field(card.substr(12 + 4 * i, 4));
}

template <std::size_t N>
void write_header(const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) write_output("\t");
    write_output(names[i]);
  }
  write_output("\n");
}

// Checks card k (2 or 3) of the sample begun by card 1 and reads its counts.
void read_following_card(std::string_view line, int k, int line_number, const std::string& path, sample& s) {
  if (line.size() < 73 || column(line, 73) != 'F')
    fatal_error("Error: unexpected data in line %d of file %s: \"%s\"", line_number, path.c_str(),
                std::string(line).c_str());
  if (line.size() < 80 || column(line, 80) != static_cast<char>('0' + k))
    fatal_error("Error: card out of order at line %d of file %s", line_number, path.c_str());
  if (line.substr(0, name_width) != s.name)
    fatal_error("Error: data card %d refers to wrong core at line %d of file %s", k, line_number, path.c_str());
  read_counts(line, s, counts_per_card * static_cast<std::size_t>(k - 1));
}

// The core key of a meta line: its first 8 characters, fewer on a shorter line.
std::string core_key(std::string_view line) { return std::string(line.substr(0, core_key_width)); }

// The first sample, in data base order, whose name begins with the key.
sample* find_core(data_base& base, std::string_view key) {
  for (sample& s : base.samples)
    if (std::string_view(s.name).starts_with(key)) return &s;
  return nullptr;
}

void read_m_card(data_base& base, std::string_view line) {
  std::string key = core_key(line);
  sample* s = find_core(base, key);
  if (s == nullptr) {
    print_message(warning_kind::meta_mismatch, "Warning: found meta data but no numerical data for sample \"%s\" in %s", key.c_str(),
                  base.meta_path.c_str());
    return;
  }
  // A later M card for the same sample replaces everything stored before,
  // temperatures included; but temperatures that came before the core's
  // first M card are kept: a file may hold its lines in any order.
  std::vector<meta_value> earlier;
  if (s->meta_values && !(*s->meta_values)[depth_slot]) earlier = std::move(*s->meta_values);
  std::vector<meta_value>& values = s->meta_values.emplace(specmap_meta_names.size());
  if (!earlier.empty()) {
    values[august_slot] = std::move(earlier[august_slot]);
    values[february_slot] = std::move(earlier[february_slot]);
  }
  std::size_t position = 1;
  std::size_t slot = 0;
  for (int width : specmap_meta_widths) {
    if (width > 0) {
      values[slot++] = columns(line, position, static_cast<std::size_t>(width));
      position += static_cast<std::size_t>(width);
    } else {
      position += static_cast<std::size_t>(-width);
    }
  }
  // Names from another format's reader may be shorter than 12 characters.
  values[depth_slot] = columns(s->name, core_key_width + 1, name_width - core_key_width);
}

void read_temperature_line(data_base& base, std::string_view line) {
  std::string key = core_key(line);
  sample* s = find_core(base, key);
  if (s == nullptr) {
    print_message(warning_kind::meta_mismatch, "Warning: found temperature data but no numerical data for sample \"%s\" in %s", key.c_str(),
                  base.meta_path.c_str());
    return;
  }
  // Temperatures that come before the core's M card still get their slots.
  if (!s->meta_values) s->meta_values.emplace(specmap_meta_names.size());
  (*s->meta_values)[august_slot] = columns(line, 13, 4);
  (*s->meta_values)[february_slot] = columns(line, 17, 4);
}

}  // namespace

void read_specmap_data(data_base& base, std::string_view text, bool verbose, const parse_workers&) {
  base.raw_variable_names.assign(specmap_taxon_names.begin(), specmap_taxon_names.end());
  if (verbose) print_name_list("Cell", base.data_path, base.raw_variable_names);

  line_reader lines(text);
  std::string_view line;
  while (lines.next(line)) {
    // Anything but a card 1 between samples (titles, M cards, temperature
    // lines, stray cards) is passed over silently.
    if (!is_card(line, 'F', '1')) continue;
    sample s;
    s.name = std::string(line.substr(0, name_width));
    s.raw_values.assign(specmap_taxon_names.size(), 0.0);
    read_counts(line, s, 0);
    for (int k = 2; k <= 3; ++k) {
      if (!lines.next(line))
        fatal_error("Error: unexpected end of file at line %d in %s", lines.line_number(), base.data_path.c_str());
      read_following_card(line, k, lines.line_number(), base.data_path, s);
    }
    base.add_sample(std::move(s));
  }

  // The table is printed whether or not verbose is set.
  print_formatted("Raw data from file %s\n", base.data_path.c_str());
  write_header(specmap_taxon_names);
  for (const sample& s : base.samples) {
    write_output(s.name);
    for (double value : s.raw_values) print_formatted("\t%.0lf", value);
    write_output("\n");
  }
}

void read_specmap_meta(data_base& base, std::string_view text, bool verbose, const parse_workers&) {
  base.meta_variable_names.assign(specmap_meta_names.begin(), specmap_meta_names.end());
  if (verbose) print_name_list("Meta", base.meta_path, base.meta_variable_names);

  line_reader lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (line.size() < 2) continue;
    if (line.size() >= 72) {
      // F cards and other long lines are passed over; a line of exactly 72
      // characters has no column 73 and is passed over too.
      if (column(line, 73) == 'M') read_m_card(base, line);
      continue;
    }
    read_temperature_line(base, line);
  }

  // The table is printed whether or not verbose is set.
  print_formatted("Meta data from %s\n", base.meta_path.c_str());
  write_header(specmap_meta_names);
  for (const sample& s : base.samples) {
    if (!s.meta_values) continue;
    for (std::size_t slot = 0; slot < s.meta_values->size(); ++slot) {
      if (slot > 0) write_output("\t");
      if (const meta_value& value = (*s.meta_values)[slot]) write_output(*value);
    }
    write_output("\n");
  }
}

}  // namespace turvek
