// The one-line display of the search's progress on standard error: fossil
// samples done of the total, time elapsed and time remaining, redrawn in
// place with carriage returns. It shows only when asked for and standard
// error is a terminal, so standard output and the report never change.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace turvek {

// The line for done of total samples after elapsed seconds, without the
// carriage return: "fossil samples 120 / 5000, elapsed 0:03, remaining 2:02".
std::string progress_line(int done, int total, double elapsed);

class progress_display {
 public:
  progress_display(bool requested, int total);
  ~progress_display() { finish(); }  // ends the line also when the run fails
  progress_display(const progress_display&) = delete;
  progress_display& operator=(const progress_display&) = delete;

  bool active() const { return active_; }

  // Counts samples done; safe from any thread.
  void advance(int samples);

  // Redraws the line when the last drawing is old enough; from one thread
  // at a time.
  void refresh();

  // Draws the final state and ends the line.
  void finish();

 private:
  void draw();

  bool active_;
  int total_;
  std::atomic<int> done_{0};
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
};

}  // namespace turvek
