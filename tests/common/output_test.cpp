#include "common/output.h"

#include <gtest/gtest.h>

#include <string>

namespace turvek {
namespace {

TEST(TerminalSafe, ControlCharactersBecomeEscapes) {
  // A title-setting sequence and a clear screen from a sample name.
  EXPECT_EQ(terminal_safe("S\x1b]0;owned\x07"), "S\\x1b]0;owned\\x07");
  EXPECT_EQ(terminal_safe("a\tb\nc\rd\x7f\x01"), "a\tb\nc\\x0dd\\x7f\\x01");
  EXPECT_EQ(terminal_safe("plain \xc3\xa9 text"), "plain \xc3\xa9 text");  // UTF-8 stays
}

}  // namespace
}  // namespace turvek
