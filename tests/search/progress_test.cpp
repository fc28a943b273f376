/*
 * Checks the text of the progress line and when the display is active.
 */
#include "search/progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace turvek {
namespace {

TEST(Progress, LineWithElapsedAndRemainingTime) {
  EXPECT_EQ(progress_line(0, 5000, 0.2), "fossil samples 0 / 5000, elapsed 0:00, remaining --:--");
  // 120 samples in 3.1 seconds leave 4880 at the same pace: about 126 seconds, or 2:06.
  EXPECT_EQ(progress_line(120, 5000, 3.1), "fossil samples 120 / 5000, elapsed 0:03, remaining 2:06");
  EXPECT_EQ(progress_line(1, 2, 4000.0), "fossil samples 1 / 2, elapsed 1:06:40, remaining 1:06:40");
  // 59.6 seconds round up to a full minute.
  EXPECT_EQ(progress_line(7, 7, 59.6), "fossil samples 7 / 7, elapsed 1:00, remaining 0:00");
}

TEST(Progress, ShowsOnlyWhenAskedForOnATerminal) {
  EXPECT_FALSE(progress_display(false, 10).active());
  if (isatty(STDERR_FILENO) == 1) GTEST_SKIP() << "standard error is a terminal";
  EXPECT_FALSE(progress_display(true, 10).active());
}

}  // namespace
}  // namespace turvek
