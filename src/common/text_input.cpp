#include "common/exact_arithmetic.h"

#include "common/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "common/memory.h"
#include "common/messages.h"
#include "common/parallel.h"

namespace turvek {
namespace {

bool read_descriptor(int fd, std::string& text) {
  std::vector<char> chunk(65536);  // on the heap: a small stack limit is no reason to fail
  for (;;) {
    ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// Read as text, the mark would become part of the first word or name
// ("\xEF\xBB\xBFSampleID").
void skip_byte_order_mark(std::string& text) {
  if (text.starts_with(utf8_byte_order_mark)) text.erase(0, utf8_byte_order_mark.size());
}

// Files smaller than this are read by one thread: faulting in their pages
// costs less than waking the others.
constexpr std::size_t shared_read_bytes = 4u << 20;
constexpr std::size_t read_piece_bytes = 1u << 20;

// Reads [offset, offset + size) of fd into buffer; false on an error or
// an early end of file.
bool read_piece(int fd, char* buffer, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, buffer, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

char* read_room::room_for(std::size_t bytes) {
  if (size_ >= bytes) return data_;
  // The old room goes back first.
  large_ = large_block();
  small_.reset();
  size_ = 0;
  try {
    large_ = large_block(bytes);
    data_ = large_.data();
  } catch (const std::bad_alloc&) {
    // A mapping of its own asks for a huge page more address space for a
    // while; where a limit leaves no room for that, the heap still may.
    small_ = std::make_unique_for_overwrite<char[]>(bytes);
    data_ = small_.get();
  }
  size_ = bytes;
  return data_;
}

std::optional<file_text> read_text_file(const std::string& path, worker_pool* pool, read_room* room) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
  const std::size_t size = regular ? static_cast<std::size_t>(status.st_size) : 0;
  const bool shared = regular && pool != nullptr && pool->size() > 1 && size >= shared_read_bytes;
  if (shared || (regular && room != nullptr)) {
    file_text file;
    char* data = nullptr;
    if (room != nullptr) {
      data = room->room_for(size);
    } else {
      file.large = large_block(size);  // the workers read into all of it
      data = file.large.data();
    }
    bool whole = true;
    if (shared) {
      std::atomic<bool> pieces_whole = true;
      pool->for_each((size + read_piece_bytes - 1) / read_piece_bytes, 1, [&](int, std::size_t piece) {
        const std::size_t offset = piece * read_piece_bytes;
        const std::size_t length = std::min(read_piece_bytes, size - offset);
        if (!read_piece(fd, data + offset, length, static_cast<off_t>(offset))) pieces_whole = false;
      });
      whole = pieces_whole;
    } else {
      whole = read_piece(fd, data, size, 0);
    }
    // A file that grew meanwhile is read as it was when it was opened.
    if (whole) {
      ::close(fd);
      // The view points into its room even when a mark is all there is.
      file.other = std::string_view(data, size);
      if (file.other.starts_with(utf8_byte_order_mark)) file.other.remove_prefix(utf8_byte_order_mark.size());
      return file;
    }
  }
  // Small files, pipes and files that shrank while they were read: read
  // again by one thread from the start.
  ::close(fd);
  std::optional<std::string> whole = read_text_file(path);
  if (!whole) return std::nullopt;
  file_text file;
  file.whole = std::move(*whole);
  return file;
}

// The readers then take its names and numbers as from any other file. A
// surrogate without its other half becomes U+FFFD; an odd last byte is
// dropped.
std::optional<std::string> utf16_as_utf8(std::string_view text) {
  bool big_endian = false;
  std::size_t at = 0;
  if (text.starts_with("\xff\xfe") || text.starts_with("\xfe\xff")) {
    big_endian = text[0] == '\xfe';
    at = 2;
  } else if (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0')) {
    big_endian = text[0] == '\0';
  } else {
    return std::nullopt;
  }
  auto unit = [&](std::size_t i) {
    const auto first = static_cast<unsigned char>(text[i]);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    return big_endian ? static_cast<char32_t>(first << 8 | second) : static_cast<char32_t>(second << 8 | first);
  };
  std::string utf8;
  utf8.reserve(text.size() / 2);
  while (at + 1 < text.size()) {
    char32_t code = unit(at);
    at += 2;
    if (code >= 0xD800 && code < 0xE000) {
      const char32_t low = code < 0xDC00 && at + 1 < text.size() ? unit(at) : 0;
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        at += 2;
      } else {
        code = 0xFFFD;
      }
    }
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | code >> 6);
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      utf8 += static_cast<char>(0xE0 | code >> 12);
      utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | code >> 18);
      utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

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
  if (std::optional<std::string> utf8 = utf16_as_utf8(text)) return utf8;
  skip_byte_order_mark(text);
  return text;
}

void warn_if_carriage_returns_only(std::string_view text, const std::string& path) {
  // The first newline ends the look, so a large file is not read through for it.
  if (text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos) {
    print_message(warning_kind::encoding, "Warning: %s has carriage returns but no newlines; save it with ordinary line ends",
                  path.c_str());
  }
}

std::optional<std::string> read_standard_input() {
  std::string text;
  if (!read_descriptor(STDIN_FILENO, text)) {
    // A closed or unreadable standard input reads as an empty run description.
    if (errno == EBADF) return std::string();
    return std::nullopt;
  }
  if (std::optional<std::string> utf8 = utf16_as_utf8(text)) return utf8;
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
