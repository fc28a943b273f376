#include "common/exact_arithmetic.h"

#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>

#include "common/messages.h"

namespace turvek {
namespace {

// The temporaries being written, for a signal handler to remove: their
// paths, or null. Outputs are few; a run writes at most four.
constexpr std::size_t temporary_slots = 64;
std::array<std::atomic<const char*>, temporary_slots> temporaries{};

int register_temporary(const char* path) {
  for (std::size_t slot = 0; slot < temporary_slots; ++slot) {
    const char* empty = nullptr;
    if (temporaries[slot].compare_exchange_strong(empty, path)) return static_cast<int>(slot);
  }
  return -1;
}

// A name beside target that no file has; the caller creates it exclusively.
// The short form leaves the output's name out, for one so long that the
// temporary's name would pass the file system's limit.
std::string temporary_name(const std::string& target, unsigned attempt, bool short_form) {
  static std::atomic<unsigned> counter = 0;
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const auto now = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long mixed = now ^ (static_cast<unsigned long>(getpid()) << 20) ^ (counter++ * 7919UL) ^ attempt;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%08lx", mixed & 0xffffffffUL);
  return folder + "." + (short_form ? "" : name + ".") + "turvek-" + suffix;
}

// The new file takes the old one's owner, group and permissions where the
// system allows it, as if the old file had been written over: a user who
// may not give a file away still keeps its group when they belong to it,
// so that a file a group shares stays writable by the others. Refused, it
// is the user's own, as any file they create. The mode comes last, as a
// change of owner clears the set-user and set-group bits.
void keep_owner_and_mode(int fd, const struct stat& old) {
  [[maybe_unused]] const bool given =
      fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  fchmod(fd, old.st_mode & 07777);
}

}  // namespace

void remove_temporary_files() noexcept {
  for (std::atomic<const char*>& slot : temporaries) {
    const char* path = slot.load();
    if (path != nullptr) unlink(path);
  }
}

std::optional<std::string> output_target(const std::string& path) {
  // An existing file: its links followed, so that a link stays a link.
  char real[PATH_MAX];
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
  std::string at = path;
  for (int depth = 0; depth < 40; ++depth) {  // the kernel's own limit on a chain of links
    if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
    char text[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), text, sizeof text - 1);
    if (length <= 0) return at;
    const std::string target(text, static_cast<std::size_t>(length));
    const std::size_t slash = at.rfind('/');
    at = target.front() == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
  }
  return std::nullopt;  // a loop of links, which no open gets through either
}

bool names_standard_stream(std::string_view path) {
  return path.starts_with("/dev/std") || path.starts_with("/dev/fd/") || path.starts_with("/proc/self/fd/");
}

output_file::output_file(std::string path, std::string kind) : path_(std::move(path)), kind_(std::move(kind)) {}

output_file::~output_file() { discard(); }

void output_file::discard() noexcept {
  if (file_ != nullptr) {
    if (borrowed_) {
      std::fflush(file_);
    } else {
      std::fclose(file_);
    }
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    // Removed before it leaves the table, so that a signal in between
    // finds it at most once more.
    unlink(temporary_.c_str());
    if (slot_ >= 0) temporaries[static_cast<std::size_t>(slot_)].store(nullptr);
    slot_ = -1;
    temporary_.clear();
  }
}

bool output_file::try_open() {
  if (path_.empty()) return false;
  struct stat status {};
  const bool exists = stat(path_.c_str(), &status) == 0;
  // The process's own standard output or error by one of its names
  // (/dev/stdout, however that is redirected) is written through its
  // stream, in order with the messages; a file there is never replaced or
  // cut, so nothing the shell wrote to it, or appends after, is lost.
  if (exists && names_standard_stream(path_)) {
    for (auto [descriptor, stream] : {std::pair{STDOUT_FILENO, stdout}, std::pair{STDERR_FILENO, stderr}}) {
      struct stat own {};
      if (fstat(descriptor, &own) == 0 && own.st_dev == status.st_dev && own.st_ino == status.st_ino) {
        file_ = stream;
        borrowed_ = true;
        return true;
      }
    }
  }
  // A file this user may not write stays as it is, as writing it in place
  // would: renaming a new file over it would get round its permissions.
  if (exists && S_ISREG(status.st_mode) && access(path_.c_str(), W_OK) != 0) return false;
  if (!exists || S_ISREG(status.st_mode)) {
    const std::optional<std::string> target = output_target(path_);
    if (!target) return false;
    target_ = *target;
    int fd = -1;
    std::string temporary;
    bool short_form = false;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temporary = temporary_name(target_, attempt, short_form);
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno == ENAMETOOLONG && !short_form) {
        short_form = true;
      } else if (fd < 0 && errno != EEXIST) {
        break;
      }
    }
    if (fd >= 0) {
      if (exists) keep_owner_and_mode(fd, status);
      file_ = fdopen(fd, "w");
      if (file_ == nullptr) {
        ::close(fd);
        unlink(temporary.c_str());
      } else {
        temporary_ = std::move(temporary);
        slot_ = register_temporary(temporary_.c_str());
        return true;
      }
    }
  }
  // Not a regular file, or its folder takes no temporary: written directly.
  // A file is cut only when its first text comes (or at its close), so that
  // a run that fails before then leaves it as it was.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat opened {};
  cut_pending_ = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size > 0;
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  return true;
}

void output_file::cut_if_pending() {
  if (!cut_pending_) return;
  cut_pending_ = false;
  if (ftruncate(fileno(file_), 0) != 0) fail_write();
}

void output_file::open() {
  if (!try_open()) fatal_error("Error: could not create %s file %s", kind_.c_str(), path_.c_str());
}

void output_file::fail_write() const {
  fatal_error("Error: could not write %s file %s", kind_.c_str(), path_.c_str());
}

void output_file::write(std::string_view text) {
  if (file_ == nullptr) fail_write();
  cut_if_pending();
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail_write();
}

void output_file::flush() {
  if (file_ == nullptr || std::fflush(file_) != 0) fail_write();
}

void output_file::close() {
  if (file_ == nullptr) return;
  cut_if_pending();  // an output that ends well empty is empty
  std::FILE* file = file_;
  file_ = nullptr;
  const bool flushed = std::fflush(file) == 0;
  if (borrowed_) {
    if (!flushed) fail_write();
    return;
  }
  if (std::fclose(file) != 0 || !flushed) fail_write();
}

void output_file::commit() {
  if (temporary_.empty()) return;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail_write();
  if (slot_ >= 0) temporaries[static_cast<std::size_t>(slot_)].store(nullptr);
  slot_ = -1;
  temporary_.clear();
}

}  // namespace turvek
