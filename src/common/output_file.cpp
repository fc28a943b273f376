#include "common/output_file.h"

#include <utility>

#include "common/messages.h"

namespace turvek {

output_file::output_file(std::string path, std::string kind) : path_(std::move(path)), kind_(std::move(kind)) {}

void output_file::open() {
  if (!path_.empty()) file_ = std::fopen(path_.c_str(), "w");
  if (file_ == nullptr) fatal_error("Error: could not create %s file %s", kind_.c_str(), path_.c_str());
}

// After an error elsewhere the file is closed quietly: what was written stays.
output_file::~output_file() {
  if (file_ != nullptr) std::fclose(file_);
}

void output_file::fail_write() const {
  fatal_error("Error: could not write %s file %s", kind_.c_str(), path_.c_str());
}

void output_file::write(std::string_view text) {
  if (file_ == nullptr) fail_write();
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail_write();
}

void output_file::close() {
  if (file_ == nullptr) return;
  std::FILE* file = file_;
  file_ = nullptr;
  bool flushed = std::fflush(file) == 0;
  if (std::fclose(file) != 0 || !flushed) fail_write();
}

}  // namespace turvek
