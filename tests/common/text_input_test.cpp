#include "common/text_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace turvek {
namespace {

const std::string mark = "\xEF\xBB\xBF";

std::string write_file(const std::string& name, const std::string& text) {
  std::string path = ::testing::TempDir() + "turvek_text_input_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Standard input replaced by the file for one read.
std::optional<std::string> standard_input_from(const std::string& path) {
  const int saved = ::dup(STDIN_FILENO);
  const int file = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(file, 0);
  ::dup2(file, STDIN_FILENO);
  ::close(file);
  std::optional<std::string> text = read_standard_input();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  return text;
}

// A spreadsheet's mark would otherwise make the first name "\xEF\xBB\xBFSampleID".
TEST(TextInput, AByteOrderMarkAtTheStartIsSkipped) {
  const struct {
    std::string text;
    std::string read;
  } cases[] = {
      {mark + "SampleID\tLat\n", "SampleID\tLat\n"},
      {mark, ""},
      {mark + mark + "x", mark + "x"},        // only the first one is a mark
      {"x" + mark, "x" + mark},               // inside the text it is text
      {"\xEF\xBB" "x", "\xEF\xBB" "x"},       // not a whole mark
      {"\xFF\xFE" "x", "\xFF\xFE" "x"},       // a UTF-16 mark stays, for the loader to warn about
      {"plain\n", "plain\n"},
  };
  int count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    const std::string path = write_file(std::to_string(count++), c.text);
    EXPECT_EQ(read_text_file(path), c.read);
    EXPECT_EQ(standard_input_from(path), c.read);
  }
}

}  // namespace
}  // namespace turvek
