// A file the run writes: the report, the reconstruction and evaluation
// tables, the plot. A regular file (or one that does not exist yet) is
// written to a temporary file beside it and renamed into place only when
// the run has ended well, so a run that fails, is killed or fills the disk
// leaves the earlier file of that name exactly as it was. A symbolic link
// is followed, so the link stays and its target gets the new content, with
// the old file's permissions, and its owner and group where the system
// allows it (a link whose target does not exist yet makes it; a loop of
// links cannot be created). A file the user may not write cannot be
// created, as with fopen. The process's own standard output or error,
// named /dev/stdout and the like, is written through its stream.
// Other outputs (/dev/null, /dev/full, a pipe) and files whose folder takes
// no temporary file are written directly; such a file keeps its old
// content until the first text comes.
// Messages always name the output, never the temporary file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace turvek {

// The path an output named path is written to in the end: an existing
// file's real path, its links followed; for a path to no file yet, where
// its chain of links leads (the path itself when it is no link); nothing
// for a loop of links.
std::optional<std::string> output_target(const std::string& path);

// Whether path is one of the names of the process's standard output or
// error (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N).
bool names_standard_stream(std::string_view path);

class output_file {
 public:
  // kind names the file in messages: "Error: could not create <kind> file
  // <path>". Nothing is opened yet.
  output_file(std::string path, std::string kind);
  // An output not committed leaves no temporary file behind.
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Creates the file (or its temporary); false when it cannot.
  bool try_open();
  // The same, ending the run when it cannot.
  void open();
  bool is_open() const { return file_ != nullptr; }

  // Each ends the run with "Error: could not write <kind> file <path>" on
  // failure.
  void write(std::string_view text);
  void flush();
  // Flushes and closes; a full disk often shows only here.
  void close();
  // After close, once the run has ended well: the temporary file takes the
  // place of the output.
  void commit();

  const std::string& path() const { return path_; }
  // Whether the output is written directly, not through a temporary file
  // that only a complete run puts in its place.
  bool direct() const { return temporary_.empty(); }

 private:
  [[noreturn]] void fail_write() const;
  void cut_if_pending();
  void discard() noexcept;

  std::string path_;
  std::string kind_;
  std::string target_;     // the path written in the end, links followed
  std::string temporary_;  // empty when written directly
  std::FILE* file_ = nullptr;
  bool borrowed_ = false;     // stdout or stderr: flushed, never closed
  bool cut_pending_ = false;  // a file written directly, not yet cut to nothing
  int slot_ = -1;  // in the table of temporaries a signal handler removes
};

// Removes every temporary output file of the process; safe to call from a
// signal handler (it only unlinks).
void remove_temporary_files() noexcept;

}  // namespace turvek
