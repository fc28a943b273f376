#include "common/exact_arithmetic.h"

#include "app/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/output_file.h"

namespace turvek {
namespace {

struct file_identity {
  bool exists = false;
  bool regular = true;  // false for a pipe, a terminal, a device
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;  // the real path of the folder, then the name
};

std::string resolved_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) == nullptr) return path;  // a missing folder: as written
  std::string resolved = real;
  if (resolved.back() != '/') resolved += '/';
  return resolved + name;
}

// Whether status is of /dev/null under any name (/dev/stdout sent there).
bool is_null_device(const struct stat& status) {
  struct stat null {};
  return S_ISCHR(status.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         status.st_rdev == null.st_rdev;
}

// Nothing for a name that can never clash: an empty one, a folder (which no
// output can be written to), and /dev/null, which may take any number of
// outputs: what is thrown away twice is lost no more than once.
std::optional<file_identity> identity_of(const std::string& path) {
  if (path.empty()) return std::nullopt;
  file_identity identity;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode) || is_null_device(status)) return std::nullopt;
    identity.exists = true;
    identity.regular = S_ISREG(status.st_mode);
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
  }
  // A link to no file yet: where it leads, as the output is written there.
  const std::optional<std::string> target = identity.exists ? std::nullopt : output_target(path);
  identity.resolved = resolved_path(target ? *target : path);
  return identity;
}

// A standard stream when it is a file: standard input holding the run
// description, or the output and error the shell sent to a file. It has no
// name, so only its inode can match.
std::optional<file_identity> identity_of_stream(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  file_identity identity;
  identity.exists = true;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  return identity;
}

bool same_file(const file_identity& a, const file_identity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.resolved == b.resolved;
}

}  // namespace

void check_output_paths(const command_line& options, const run_settings& settings) {
  std::vector<file_identity> taken;
  // An input that is no regular file (a terminal, a pipe) is not lost when
  // an output writes there.
  auto take = [&](const std::string& path) {
    std::optional<file_identity> identity = identity_of(path);
    if (identity && identity->regular) taken.push_back(*identity);
  };
  if (options.path) {
    take(*options.path);
  } else if (std::optional<file_identity> input = identity_of_stream(STDIN_FILENO)) {
    taken.push_back(*input);
  }
  // An output named like a file the standard output or error goes to, but
  // not as that stream (/dev/stdout), would be written over by both.
  std::vector<file_identity> streams;
  for (int descriptor : {STDOUT_FILENO, STDERR_FILENO})
    if (std::optional<file_identity> stream = identity_of_stream(descriptor)) streams.push_back(*stream);
  for (const auto* list : {&settings.modern_bases, &settings.fossil_bases}) {
    for (const data_base_files& files : *list) {
      take(files.data_path);
      take(files.meta_path);
      take(files.transform_path);
    }
  }
  // A report without a name is written to the standard output.
  std::vector<std::string> outputs{settings.output_name.empty() ? "/dev/stdout" : settings.output_name};
  for (const std::optional<std::string>& path : {options.reconstruct_path, options.evaluate_path, options.plot_path})
    if (path) outputs.push_back(*path);
  // Two outputs to the same pipe, terminal or device (also both named
  // /dev/stdout) would have their lines mixed there.
  for (const std::string& output : outputs) {
    const std::optional<file_identity> identity = identity_of(output);
    if (!identity) continue;
    auto clashes = [&](const file_identity& other) { return same_file(*identity, other); };
    if (std::any_of(taken.begin(), taken.end(), clashes) ||
        (!names_standard_stream(output) && std::any_of(streams.begin(), streams.end(), clashes)))
      fatal_error("Error: %s would be written twice or overwrite an input of this run", output.c_str());
    taken.push_back(*identity);
  }
}

}  // namespace turvek
