#include "common/exact_arithmetic.h"

#include "common/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace turvek {
namespace {

bool read_descriptor(int fd, std::string& text) {
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// Read as text, the mark would become part of the first word or name
// ("\xEF\xBB\xBFSampleID").
void skip_byte_order_mark(std::string& text) {
  if (text.starts_with(utf8_byte_order_mark)) text.erase(0, utf8_byte_order_mark.size());
}

}  // namespace

std::optional<std::string> read_text_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  if (S_ISREG(status.st_mode) && status.st_size > 0) text.reserve(static_cast<std::size_t>(status.st_size));
  bool ok = read_descriptor(fd, text);
  ::close(fd);
  if (!ok) return std::nullopt;
  skip_byte_order_mark(text);
  return text;
}

std::optional<std::string> read_standard_input() {
  std::string text;
  if (!read_descriptor(STDIN_FILENO, text)) {
    // A closed or unreadable standard input reads as an empty run description.
    if (errno == EBADF) return std::string();
    return std::nullopt;
  }
  skip_byte_order_mark(text);
  return text;
}

bool line_reader::next_raw(std::string_view& line) {
  if (position_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', position_);
  if (end == std::string_view::npos) {
    line = text_.substr(position_);
    position_ = text_.size();
  } else {
    line = text_.substr(position_, end - position_);
    position_ = end + 1;
  }
  ++line_number_;
  return true;
}

bool line_reader::next(std::string_view& line) {
  if (!next_raw(line)) return false;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

bool is_blank(std::string_view text) {
  for (char c : text)
    if (!is_space(c)) return false;
  return true;
}

}  // namespace turvek
