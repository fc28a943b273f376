/*
 * Threads add finished samples to an atomic count, and one thread at a time turns that count and
 * the elapsed time into the line. Between redraws an interval must pass, but finish draws the last
 * state regardless and ends the line. An inactive display counts and writes nothing.
 */
#include "common/exact_arithmetic.h"

#include "search/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace turvek {
namespace {

using clock = std::chrono::steady_clock;

constexpr auto redraw_interval = std::chrono::milliseconds(200);

// m:ss, or h:mm:ss from one hour on.
std::string clock_time(double seconds) {
  // Rounds to the nearest second, so 59.5 shows as 1:00.
  long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

std::string progress_line(int done, int total, double elapsed) {
  // Carries the mean time per finished sample over the rest: 120 of 5000 after 3 s leaves 3 * 4880
  // / 120 = 122 s, or 2:02. With none done there is no rate to divide by.
  const std::string remaining =
      done > 0 ? clock_time(elapsed * static_cast<double>(total - done) / static_cast<double>(done)) : "--:--";
  return "fossil samples " + std::to_string(done) + " / " + std::to_string(total) + ", elapsed " +
         clock_time(elapsed) + ", remaining " + remaining;
}

progress_display::progress_display(bool requested, int total)
    : active_(requested && total > 0 && isatty(STDERR_FILENO) == 1),
      total_(total),
      start_(clock::now()),
      drawn_(start_) {}

void progress_display::advance(int samples) {
  if (active_) done_.fetch_add(samples, std::memory_order_relaxed);
}

void progress_display::refresh() {
  if (!active_) return;
  clock::time_point now = clock::now();
  // drawn_ begins at the start time, so the first line also waits one interval.
  if (now - drawn_ < redraw_interval) return;
  drawn_ = now;
  draw();
}

void progress_display::finish() {
  if (!active_) return;
  draw();
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // Makes a second call, such as the destructor's, do nothing.
  active_ = false;
}

void progress_display::draw() {
  const double elapsed = std::chrono::duration<double>(clock::now() - start_).count();
  // Trailing blanks clear what a longer earlier line left.
  std::fprintf(stderr, "\r%s   ", progress_line(done_.load(std::memory_order_relaxed), total_, elapsed).c_str());
  std::fflush(stderr);
}

}  // namespace turvek
