#include "common/text_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "common/parallel.h"
#include "test_support.h"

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
      {std::string("\xFF\xFE" "d\0\xE9\0", 6), "d\xC3\xA9"},  // UTF-16 (a run description, a rule file) as UTF-8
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

// Read by the workers of a pool, a piece each, a file reads as it does by
// one thread: large files (with and without a mark) and small ones alike.
TEST(TextInput, AFileReadInPiecesReadsAsAWhole) {
  std::string large;
  for (int line = 0; large.size() < (9u << 20) + 12345; ++line) large += "S" + std::to_string(line) + "\t1.5\t-999\n";
  for (const std::string& text : {large, mark + large, mark + "id\ta\n", std::string()}) {
    const std::string path = write_file("pieces", text);
    const std::optional<std::string> whole = read_text_file(path);
    ASSERT_TRUE(whole);
    for (int workers : {1, 2, 7}) {
      const std::optional<file_text> file = read_text_file(path, &testing::pool_of(workers));
      ASSERT_TRUE(file);
      EXPECT_TRUE(file->text() == *whole) << text.size() << " bytes, " << workers << " workers";
    }
  }
  EXPECT_FALSE(read_text_file(::testing::TempDir() + "turvek_no_such_file", &testing::pool_of(2)));
}

// Files read one after the other into one room, which keeps the largest
// room so far, read as they do alone: a large file by pieces, a smaller one
// after it in the same room, a mark alone, an empty file, and a large one
// again, by one worker and by several.
TEST(TextInput, FilesReadInTurnIntoOneRoomReadAsWholes) {
  std::string large;
  for (int line = 0; large.size() < (5u << 20) + 321; ++line) large += "S" + std::to_string(line) + "\t2.5\n";
  const std::vector<std::string> texts = {large,         "id\ta\nS1\t1\n", mark,
                                          std::string(), mark + large,       large + large};
  for (int workers : {1, 3}) {
    read_room room;
    int count = 0;
    for (const std::string& text : texts) {
      const std::string path = write_file("room" + std::to_string(count++), text);
      const std::optional<std::string> whole = read_text_file(path);
      ASSERT_TRUE(whole);
      const std::optional<file_text> file = read_text_file(path, &testing::pool_of(workers), &room);
      ASSERT_TRUE(file);
      EXPECT_TRUE(file->text() == *whole) << text.size() << " bytes, " << workers << " workers";
    }
    EXPECT_FALSE(read_text_file(::testing::TempDir() + "turvek_no_such_file", &testing::pool_of(workers), &room));
  }
}

}  // namespace
}  // namespace turvek
