/*
 * Turns one plot_data into a complete SVG text. The picture constructor fixes the geometry first:
 * which samples are drawn and in what order, the height of a row, and the room for labels, title
 * and legend. draw() then appends elements to a single string in painting order, later ones
 * covering earlier ones. Both kinds of panel scale their values through axis_for(), which relies
 * on round_ticks() for the range and so for the mapping to pixels. order_ holds indices into the
 * samples, and the vectors passed to trace() and band() are indexed by sample too, not by position
 * in order_.
 */
#include "common/exact_arithmetic.h"

#include "report/plot.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <limits>
#include <cstdio>
#include <string_view>

namespace turvek {
namespace {

// Layout, in pixels.
constexpr double panel_width = 170;
constexpr double panel_gap = 36;
// The legend's baseline at 44 and the threshold label at top - 10 have to fit in here as well.
constexpr double top = 84;        // title, legend and panel headings above
// Tick labels sit 16 pixels below the panel and axis labels 38, so both offsets in frame() must
// stay under this.
constexpr double bottom = 64;     // ticks and axis labels below
constexpr double right = 24;
constexpr double label_room = 16;  // between sample names and the first panel
// The title element in heading() spells this value out as 16, so the two have to change together.
constexpr double title_left = 16;
// Widths of a character, generous for the sans-serif fonts a browser picks:
// the bold 14-pixel title and the 11-pixel legend.
constexpr double title_char_width = 8.6;
constexpr double legend_char_width = 6.6;

// Shared by the weighted mean's line, its error band and both legend marks, which ties them
// together for the reader.
const char* const weighted_colour = "#1f5fa8";
const char* const mean_colour = "#d9822b";
const char* const distance_colour = "#444444";
const char* const alarm_colour = "#c62828";
const char* const band_opacity = "0.18";

// printf into a string; the attribute lets the compiler check every call.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Runs vsnprintf twice: once without a buffer to learn the length, once to write. The first run
// uses up its argument list, so the second needs the copy taken beforehand. The length leaves out
// the terminating zero, hence one extra byte that is dropped again at the end. A zero or negative
// length (an empty result or a failed conversion) gives an empty string.
std::string format(const char* pattern, ...) {
  std::va_list args;
  va_start(args, pattern);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), pattern, again);
    text.pop_back();
  }
  va_end(again);
  return text;
}

// Text for XML: markup characters escaped, bytes that are not UTF-8 (old
// files are often Latin-1) and control characters replaced, so the picture
// always parses.
std::string xml_text(std::string_view text) {
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes the character takes; 0 marks a byte that can't start one.
    // The Latin-1 byte E9 looks like the start of three, but in "\xe9t" the bytes that should
    // follow are missing, so the result is "?t".
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
    if (!valid) {
      result += '?';
      // Skip just the one bad byte, not the length it claimed, so that readable characters right
      // after it survive.
      ++i;
      continue;
    }
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      default:
        // Tabs and line breaks become spaces here too. Bytes of a longer character never get this
        // far down, as their lead byte is above 0x20.
        if (c < 0x20) {
          result += ' ';
        } else {
          result.append(text.substr(i, length));
        }
    }
    i += length;
  }
  return result;
}

// Long sample names are cut so the panels keep their room.
std::string short_name(const std::string& name) {
  // Counted in bytes, not characters. A plain name of 30 bytes keeps its first 23 and gains the
  // ellipsis, which itself takes three bytes.
  constexpr std::size_t longest = 24;
  if (name.size() <= longest) return name;
  // The byte at cut is the first one dropped. If it continues a character, cut moves back to that
  // character's lead byte, so the whole character goes.
  std::size_t cut = longest - 1;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) >> 6) == 2) --cut;  // not inside a character
  return name.substr(0, cut) + "\xe2\x80\xa6";
}

// The scale of one direction of a panel. The defaults describe an axis without values: no ticks,
// but a span of 1, so that a position computed from it never divides by zero.
struct axis {
  double low = 0;
  double high = 1;
  std::vector<double> ticks;
  double step = 1;
  bool empty = true;
};

// Takes the range of the finite values and widens it to round ticks, skipping missing ones. Values
// 3.2 and 9.7 give a step of 2 and ticks 2, 4, 6, 8, 10, so low is 2 and high 10. Callers may
// therefore pass not-a-number freely for absent figures or an absent threshold.
axis axis_for(const std::vector<double>& values) {
  axis a;
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // The starting infinities are still in place, so no finite value was seen.
  if (low > high) return a;
  a.empty = false;
  a.ticks = round_ticks(low, high);
  a.low = a.ticks.front();
  a.high = a.ticks.back();
  a.step = a.ticks.size() > 1 ? a.ticks[1] - a.ticks[0] : 1;
  return a;
}

// Keeps only a reference to the data, which must outlive the object. The geometry is settled once
// in the constructor, and the drawing methods read it without changing it.
class picture {
 public:
  explicit picture(const plot_data& data) : data_(data) {
    const std::size_t n = data.samples.size();
    // Rows share about 520 pixels but stay between 3 and 18 each: 20 samples get 18 (360 high),
    // 100 get 5.2 (520 high), 400 get 3 (1200 high). No samples gives a fixed small height and
    // avoids dividing by zero.
    row_step_ = n == 0 ? 40 : std::clamp(520.0 / static_cast<double>(n), 3.0, 18.0);
    plot_height_ = n == 0 ? 40 : row_step_ * static_cast<double>(n);
    std::size_t longest = 0;
    if (by_depth()) {
      // Samples at their depth or age, drawn in that order; those without
      // a number are left out.
      std::vector<double> depths;
      for (std::size_t i = 0; i < n; ++i) {
        depths.push_back(data.samples[i].depth);
        // This also keeps not-a-number out of the sort below, whose comparison would not be a
        // consistent order with it.
        if (std::isfinite(data.samples[i].depth)) order_.push_back(i);
      }
      // Each core by itself, in depth order within it: the samples of a
      // core come together in the report, the cores in their order.
      std::vector<std::size_t> core_rank(n, 0);
      // The rank goes up each time the core changes from one sample to the next: cores A, A, B
      // give 0, 0, 1. Comparing ranks instead of pointers keeps the cores in report order.
      for (std::size_t i = 1; i < n; ++i)
        core_rank[i] = core_rank[i - 1] + (data.samples[i].core != data.samples[i - 1].core ? 1 : 0);
      // Stable, so samples of one core at equal depth stay in report order.
      std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
        if (core_rank[a] != core_rank[b]) return core_rank[a] < core_rank[b];
        return data.samples[a].depth < data.samples[b].depth;
      });
      depth_axis_ = axis_for(depths);
      // Heights follow depth here, not the number of rows, so a handful of samples still needs a
      // usable scale.
      plot_height_ = std::max(plot_height_, 300.0);
      for (double tick : depth_axis_.ticks) longest = std::max(longest, tick_label(tick, depth_axis_.step).size());
    } else {
      for (std::size_t i = 0; i < n; ++i) order_.push_back(i);
      for (const plot_sample& s : data.samples) longest = std::max(longest, short_name(s.name).size());
    }
    // Widths are estimated from byte counts, with at least 40 pixels for labels. A longest label
    // of 10 gives 48 + 66 + 16 = 130; with two variables, the distance panel makes it three panels
    // and the width 130 + 510 + 72 + 24 = 736.
    left_ = 48 + std::max(40.0, 6.6 * static_cast<double>(longest)) + label_room;
    const double panels = static_cast<double>(data.variables.size() + 1);
    width_ = left_ + panels * panel_width + (panels - 1) * panel_gap + right;
    // With one or two panels the title and the legend may be the widest
    // lines: the picture grows to hold them whole.
    width_ = std::max({width_, title_left + title_char_width * static_cast<double>(title().size()) + right,
                       legend_end() + right});
    height_ = top + plot_height_ + bottom;
  }

  std::string draw() {
    // Starts the text afresh, so a second call gives the same picture. The background must come
    // first or it would cover the rest.
    out_ = format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" ",
                  width_, height_, width_, height_);
    out_ += "font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" font-size=\"11\">\n";
    out_ += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    heading();
    sample_axis();
    for (std::size_t v = 0; v < data_.variables.size(); ++v) variable_panel(v);
    distance_panel();
    out_ += "</svg>\n";
    return out_;
  }

 private:
  // Panels count from 0, each 206 pixels right of the one before; the distance panel's index is
  // the number of variables.
  double panel_left(std::size_t panel) const { return left_ + static_cast<double>(panel) * (panel_width + panel_gap); }
  // Naming a depth variable is what switches the whole picture from evenly spaced rows to
  // positions by depth.
  bool by_depth() const { return !data_.depth_name.empty(); }
  // Depth increases downward.
  double depth_y(double depth) const {
    // The span is never zero: axis_for() gives either a range at least one tick step wide or the
    // default 0 to 1.
    return top + (depth - depth_axis_.low) / (depth_axis_.high - depth_axis_.low) * plot_height_;
  }
  // Takes a sample's index in the data, not its place in order_. In report order the mark sits in
  // the middle of its row: sample 0 with rows of 18 is at 84 + 9 = 93.
  double row_y(std::size_t i) const {
    return by_depth() ? depth_y(data_.samples[i].depth) : top + (static_cast<double>(i) + 0.5) * row_step_;
  }
  static double x_of(const axis& a, double value, double x0) {
    // On an axis from 2 to 10 with x0 at 100, the value 4 lands at 100 + 2/8 * 170 = 142.5.
    return x0 + (value - a.low) / (a.high - a.low) * panel_width;
  }

  // Built twice, once to measure the picture's width and once to draw; the text is unescaped, so
  // heading() passes it through xml_text(). best_analogs is a marker, not a count, and must not
  // reach the %d.
  std::string title() const {
    const std::size_t n = data_.samples.size();
    const std::string analogs = data_.analogs == plot_data::best_analogs
                                    ? std::string("the best number of analogs")
                                    : format("the %d closest analogs", data_.analogs);
    return format("Reconstruction of %zu fossil sample%s from ", n, n == 1 ? "" : "s") + analogs + " (" +
           data_.measure_name + ")";
  }

  // Legend: one sample of each mark, left to right; the error band's after
  // the weighted mean's.
  static constexpr const char* legend_texts[] = {"weighted mean", "mean", "analog threshold"};
  // Kept apart from the texts above because its mark is a circle with the text closer to it, not a
  // line.
  static constexpr const char* legend_last = "no close analog";
  // The text starts 32 pixels after its mark, which leaves 26 of the 58 as a gap to the next
  // entry. "mean" takes 58 + 26.4 = 84.4.
  static double legend_step(std::string_view text) { return 58 + legend_char_width * static_cast<double>(text.size()); }
  std::string band_text() const {
    // Callers check for error_band::none first, since that would get the second text here.
    return data_.band == error_band::bootstrap ? "\xc2\xb1 SEP (bootstrap)" : "\xc2\xb1 sd of the analogs";
  }
  // Has to add up the same steps as heading() takes, or the picture could end before the legend
  // does.
  double legend_end() const {
    double x = title_left;
    for (const char* text : legend_texts) x += legend_step(text);
    if (data_.band != error_band::none) x += legend_step(band_text());
    return x + 16 + legend_char_width * static_cast<double>(std::string_view(legend_last).size());
  }

  void heading() {
    out_ += "<text class=\"title\" x=\"16\" y=\"22\" font-size=\"14\" font-weight=\"bold\">" + xml_text(title()) +
            "</text>\n";
    double x = title_left;
    const double y = 44;
    // These two arrays run parallel to legend_texts, so a new entry needs a place in each. The
    // dash patterns repeat those of the mean's line and the threshold line in the panels.
    const char* const colours[] = {weighted_colour, mean_colour, alarm_colour};
    const char* const dashes[] = {"", " stroke-dasharray=\"5 3\"", " stroke-dasharray=\"6 3\""};
    for (std::size_t i = 0; i < std::size(legend_texts); ++i) {
      out_ += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"2\"%s/>\n",
                     x, y - 4, x + 26, y - 4, colours[i], dashes[i]);
      out_ += format("<text class=\"legend\" x=\"%.2f\" y=\"%.2f\">%s</text>\n", x + 32, y, legend_texts[i]);
      x += legend_step(legend_texts[i]);
      if (i == 0 && data_.band != error_band::none) {
        out_ += format("<rect class=\"band-key\" x=\"%.2f\" y=\"%.2f\" width=\"26\" height=\"10\" fill=\"%s\" "
                       "fill-opacity=\"%s\"/>\n",
                       x, y - 9, weighted_colour, band_opacity);
        out_ += format("<text class=\"legend\" x=\"%.2f\" y=\"%.2f\">", x + 32, y) + band_text() + "</text>\n";
        x += legend_step(band_text());
      }
    }
    out_ += format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"%s\"/>\n", x + 6, y - 4, alarm_colour);
    out_ += format("<text class=\"legend\" x=\"%.2f\" y=\"%.2f\">%s</text>\n", x + 16, y, legend_last);
  }

  // The depth or age down the left: its name and round ticks.
  void depth_axis() {
    const double x = left_ - label_room;
    out_ += format("<text class=\"axis-label\" transform=\"translate(16 %.2f) rotate(-90)\" text-anchor=\"middle\">",
                   top + plot_height_ / 2) +
            xml_text(data_.depth_name) + "</text>\n";
    // No sample has a finite depth, so nothing will be drawn in the rows either; only the axis
    // name remains.
    if (depth_axis_.empty) return;
    for (double tick : depth_axis_.ticks) {
      const double y = depth_y(tick);
      out_ += format("<text class=\"depth-label\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" "
                     "dominant-baseline=\"middle\">%s</text>\n",
                     x - 4, y, tick_label(tick, depth_axis_.step).c_str());
      out_ += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#888\"/>\n", x, y, x + 4, y);
    }
  }

  // Sample names down the left, thinned so they never overlap.
  void sample_axis() {
    if (by_depth()) {
      depth_axis();
      return;
    }
    const std::size_t n = data_.samples.size();
    const double x = left_ - label_room;
    out_ += format("<text class=\"axis-label\" transform=\"translate(16 %.2f) rotate(-90)\" text-anchor=\"middle\">"
                   "Fossil sample (report order)</text>\n",
                   top + plot_height_ / 2);
    // Labels need 12 pixels each: rows of 18 name each sample, rows of 5.2 every third, rows of 3
    // every fourth. Rounding up keeps the stride at 1 or more, so the loop moves on.
    const std::size_t stride = static_cast<std::size_t>(std::ceil(12.0 / row_step_));
    for (std::size_t i = 0; i < n; i += stride) {
      out_ += format("<text class=\"sample-label\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" dominant-baseline=\"middle\">",
                     x - 4, row_y(i)) +
              xml_text(short_name(data_.samples[i].name)) + "</text>\n";
      out_ += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#888\"/>\n", x, row_y(i), x + 4,
                     row_y(i));
    }
  }

  // Frame, grid, ticks and the axis label of one panel.
  void frame(std::size_t panel, const axis& a, const std::string& label) {
    const double x0 = panel_left(panel);
    const double y_end = top + plot_height_;
    out_ += format("<rect class=\"frame\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"#fafafa\" "
                   "stroke=\"#999\"/>\n",
                   x0, top, panel_width, plot_height_);
    // Such an axis has no ticks, so the grid loop below draws nothing and the note stands alone in
    // the frame.
    if (a.empty) {
      out_ += format("<text class=\"note\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" fill=\"#777\">no values</text>\n",
                     x0 + panel_width / 2, top + plot_height_ / 2);
    }
    // The first and last ticks are the ends of the axis, so their grid lines fall on the frame's
    // edges.
    for (double tick : a.ticks) {
      const double x = x_of(a, tick, x0);
      out_ += format("<line class=\"grid\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#e2e2e2\"/>\n", x,
                     top, x, y_end);
      out_ += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#888\"/>\n", x, y_end, x,
                     y_end + 4);
      out_ += format("<text class=\"tick-label\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%s</text>\n", x,
                     y_end + 16, tick_label(tick, a.step).c_str());
    }
    out_ += format("<text class=\"axis-label\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" font-weight=\"bold\">",
                   x0 + panel_width / 2, y_end + 38) +
            xml_text(label) + "</text>\n";
  }

  // One line through the values, broken where a sample has none, with a
  // dot on each value when asked and the rows leave room.
  void trace(const axis& a, double x0, const std::vector<double>& values, const char* colour, const char* extra,
             const char* kind, bool dots) {
    std::string path;
    // Whether the next value continues the line (L) or starts a new piece (M). A value with gaps
    // on both sides becomes an M alone, which draws no line, so only its dot can show it.
    bool open = false;
    const data_base* core = nullptr;
    for (std::size_t i : order_) {
      // A line of its own for each core.
      if (data_.samples[i].core != core) open = false;
      core = data_.samples[i].core;
      if (!std::isfinite(values[i])) {
        open = false;
        continue;
      }
      path += format("%s%.2f %.2f ", open ? "L" : "M", x_of(a, values[i], x0), row_y(i));
      open = true;
    }
    // Nothing finite to draw; without this return, pop_back() would be called on an empty string.
    if (path.empty()) return;
    path.pop_back();
    out_ += format("<path class=\"%s\" d=\"", kind) + path +
            format("\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.8\" stroke-linejoin=\"round\"%s/>\n", colour, extra);
    // Dots would run together in rows under 5 pixels, which starts at 105 samples. With depths on
    // the axis, the same row height still serves as the measure of crowding.
    if (!dots || row_step_ < 5) return;
    for (std::size_t i : order_) {
      if (!std::isfinite(values[i])) continue;
      out_ += format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2.2\" fill=\"%s\"/>\n", x_of(a, values[i], x0), row_y(i),
                     colour);
    }
  }

  // The weighted mean plus and minus its error, as one filled shape per
  // stretch of samples that have both; a lone sample's is a short bar.
  void band(const axis& a, double x0, const std::vector<double>& weighted, const std::vector<double>& error) {
    // The outline goes down the upper values and back up the lower ones. Two samples a and b give
    // M a+ L b+ L b- L a- Z. Walking the second half in reverse keeps the outline from crossing
    // itself.
    std::vector<std::size_t> stretch;
    auto close = [&] {
      if (stretch.empty()) return;
      std::string path;
      for (std::size_t i : stretch)
        path += format("%s%.2f %.2f ", path.empty() ? "M" : "L", x_of(a, weighted[i] + error[i], x0), row_y(i));
      for (auto i = stretch.rbegin(); i != stretch.rend(); ++i)
        path += format("L%.2f %.2f ", x_of(a, weighted[*i] - error[*i], x0), row_y(*i));
      path += "Z";
      // The outline is stroked as well as filled because a lone sample's shape has no area, and
      // filling alone would leave it invisible.
      out_ += "<path class=\"error-band\" d=\"" + path +
              format("\" fill=\"%s\" fill-opacity=\"%s\" stroke=\"%s\" stroke-opacity=\"0.35\"/>\n", weighted_colour,
                     band_opacity, weighted_colour);
      stretch.clear();
    };
    for (std::size_t i : order_) {
      // Close before this sample is added, so that no band reaches across two cores.
      if (!stretch.empty() && data_.samples[i].core != data_.samples[stretch.back()].core) close();
      if (std::isfinite(weighted[i]) && std::isfinite(error[i])) {
        stretch.push_back(i);
      } else {
        close();
      }
    }
    // A stretch that runs to the last sample is still open here.
    close();
  }

  void variable_panel(std::size_t v) {
    std::vector<double> mean, weighted, error;
    for (const plot_sample& s : data_.samples) {
      mean.push_back(s.mean[v]);
      weighted.push_back(s.weighted_mean[v]);
      // A sample may carry fewer errors than variables; the missing ones count as no error, which
      // breaks the band at that sample.
      error.push_back(v < s.error.size() ? s.error[v] : std::numeric_limits<double>::quiet_NaN());
    }
    // The range of what is drawn, the band inside it too.
    std::vector<double> both;
    for (std::size_t i : order_) both.insert(both.end(), {mean[i], weighted[i]});
    if (data_.band != error_band::none) {
      // Where an error is missing both sums are not a number, and axis_for() passes over them, so
      // the mean alone sets the range there.
      for (std::size_t i : order_) both.insert(both.end(), {weighted[i] + error[i], weighted[i] - error[i]});
    }
    const axis a = axis_for(both);
    out_ += "<g class=\"panel\" data-variable=\"" + xml_text(data_.variables[v]) + "\">\n";
    frame(v, a, data_.variables[v]);
    const double x0 = panel_left(v);
    // Before the lines, so that the band lies beneath them.
    if (data_.band != error_band::none) band(a, x0, weighted, error);
    // The dashed mean over the solid weighted mean, so that it shows where
    // the two lie close together.
    trace(a, x0, weighted, weighted_colour, "", "weighted-mean", true);
    trace(a, x0, mean, mean_colour, " stroke-dasharray=\"5 3\"", "mean", true);
    out_ += "</g>\n";
  }

  void distance_panel() {
    const std::size_t panel = data_.variables.size();
    std::vector<double> distances;
    for (const plot_sample& s : data_.samples) distances.push_back(s.minimum_distance);
    std::vector<double> range;
    for (std::size_t i : order_) range.push_back(distances[i]);
    // Included so that the threshold line falls inside the frame even when the distances all lie
    // on one side of it.
    range.push_back(data_.threshold);
    const axis a = axis_for(range);
    const double x0 = panel_left(panel);
    // For a similarity the best analog has the largest value.
    const char* label = data_.similarity ? "Maximum similarity" : "Minimum distance";
    out_ += format("<g class=\"panel\" data-variable=\"%s\">\n", label);
    frame(panel, a, label);
    if (std::isfinite(data_.threshold)) {
      const double x = x_of(a, data_.threshold, x0);
      out_ += format("<line class=\"threshold\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" "
                     "stroke-width=\"1.5\" stroke-dasharray=\"6 3\"/>\n",
                     x, top - 6, x, top + plot_height_, alarm_colour);
      // A hundredth of the step gives the threshold finer decimals than the ticks: with a step of
      // 0.2 the ticks show one decimal and the threshold three.
      out_ += format("<text class=\"threshold-label\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" fill=\"%s\">"
                     "threshold %s</text>\n",
                     x, top - 10, alarm_colour, tick_label(data_.threshold, a.step / 100).c_str());
    }
    // No dots from trace(), because the loop below draws its own and colours them by the sample's
    // flag.
    trace(a, x0, distances, distance_colour, "", "minimum-distance", false);
    for (std::size_t i : order_) {
      const plot_sample& s = data_.samples[i];
      if (!std::isfinite(distances[i])) continue;
      const double x = x_of(a, distances[i], x0);
      // Samples without a close analog are marked however crowded the rows are; ordinary dots give
      // way below 5 pixels.
      if (s.no_close_analog) {
        out_ += format("<circle class=\"no-close-analog\" cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"%s\"/>\n", x,
                       row_y(i), alarm_colour);
      } else if (row_step_ >= 5) {
        out_ += format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2\" fill=\"%s\"/>\n", x, row_y(i), distance_colour);
      }
    }
    out_ += "</g>\n";
  }

  const plot_data& data_;
  std::vector<std::size_t> order_;  // the samples drawn, top down
  axis depth_axis_;
  double row_step_;
  double plot_height_;
  double left_;
  double width_;
  double height_;
  std::string out_;
};

}  // namespace

std::vector<double> round_ticks(double low, double high) {
  if (!(high > low)) {
    // One value: a step around it.
    const double spread = low == 0 ? 1 : std::abs(low) * 0.1;
    low -= spread;
    high += spread;
  }
  // Aims at four steps, then rounds the step up to 1, 2, 5 or 10 times a power of ten. From 0.13
  // to 0.87 the raw step is 0.185, the magnitude 0.1 and the fraction 1.85, so the step becomes
  // 0.2 and the ticks run from 0 to 1.
  const double raw = (high - low) / 4;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / magnitude;
  const double step = magnitude * (fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10);
  const double first = std::floor(low / step);
  const double last = std::ceil(high / step);
  std::vector<double> ticks;
  // Counting in whole steps and multiplying keeps rounding errors from adding up along the axis.
  // Adding 0.0 turns a negative zero into a plain one.
  for (double k = first; k <= last; ++k) ticks.push_back(k * step + 0.0);
  return ticks;
}

std::string tick_label(double value, double step) {
  int decimals = 0;
  // A step of 0.05 has -log10 of about 1.3 and needs 2 decimals. The small subtraction keeps a
  // step such as 0.1 at 1 decimal when the logarithm comes out a hair above 1. Steps of 1 or more
  // need none.
  if (step > 0 && step < 1) decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  decimals = std::clamp(decimals, 0, 12);
  std::string label = format("%.*f", decimals, value);
  // A label made only of these characters is a value that rounded to zero: "-0.00" becomes "0.00".
  if (label.find_first_not_of("-0.") == std::string::npos && label[0] == '-') label.erase(0, 1);  // no "-0"
  return label;
}

// The picture lives only for this expression, so its reference to the data can't outlast the
// caller's object.
std::string plot_svg(const plot_data& data) { return picture(data).draw(); }

}  // namespace turvek
