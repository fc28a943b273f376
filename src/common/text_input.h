// Whole-file input and line splitting. Files are read once into memory and
// walked as lines (views into that buffer), so no line is too long.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/memory.h"

namespace turvek {

// UTF-16 text, as a spreadsheet saves "Unicode text", in UTF-8; nothing
// for other text. It is known by its byte-order mark, or by a first
// character of plain text with a zero byte beside it.
std::optional<std::string> utf16_as_utf8(std::string_view text);

// The whole file, or nothing when it cannot be opened or read (a missing
// file, a directory, no read permission). A UTF-8 byte-order mark (EF BB
// BF, which some editors and spreadsheets write) at its start is left out,
// here and for standard input: every input reads alike with or without one;
// UTF-16 text is read as UTF-8.
std::optional<std::string> read_text_file(const std::string& path);

class worker_pool;

// Room that the files of a load are read into one after the other: the
// pages a file faulted in serve the next one, which would otherwise take
// fresh pages a fault at a time. It grows to the largest file read.
class read_room {
 public:
  // Room for bytes: the room as it is when it holds them.
  char* room_for(std::size_t bytes);

 private:
  large_block large_;              // a mapping of its own, huge pages where the system gives them
  std::unique_ptr<char[]> small_;  // or from the heap, when the mapping cannot be had
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A whole file in memory: text() is the file's after a byte-order mark.
struct file_text {
  std::string whole;       // as read_text_file reads it
  large_block large;       // or read by pieces into room of its own
  std::string_view other;  // the text in large, or in a read_room until its next file

  std::string_view text() const { return other.data() != nullptr ? other : std::string_view(whole); }
};

// As read_text_file, but a large regular file is read by the workers of
// pool, a piece each, straight into memory that no thread has touched yet:
// its pages are faulted in in parallel, not one by one. With room, every
// regular file that is not empty is read into it instead (a large one by
// the workers all the same), and its text lasts until room takes the next.
std::optional<file_text> read_text_file(const std::string& path, worker_pool* pool, read_room* room = nullptr);

// The whole of standard input, or nothing when it cannot be read.
std::optional<std::string> read_standard_input();

// Old Mac line ends (carriage returns, no newline at all) make a file one
// line: a table one header, a keyword file one line cut at its last
// carriage return. Warns that the file at path is such a text.
void warn_if_carriage_returns_only(std::string_view text, const std::string& path);

// Walks the lines of a text. A line runs up to a newline (not included); a
// last line without newline counts when it is not empty.
class line_reader {
 public:
  explicit line_reader(std::string_view text) : text_(text) {}

  // The next line without its newline; false at the end of the text.
  bool next_raw(std::string_view& line);

  // The next line with its newline and then one carriage return removed.
  bool next(std::string_view& line);

  // Number of lines read so far (the line number of the last one).
  int line_number() const { return line_number_; }

  // The text after the last line read, its newline left out.
  std::string_view rest() const { return text_.substr(position_); }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  int line_number_ = 0;
};

// True when every character is white space (isspace), or the text is empty.
bool is_blank(std::string_view text);

// True for the white-space characters of the C locale's isspace.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace turvek
