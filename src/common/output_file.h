// A text file written by one of the optional outputs (the reconstruction and
// evaluation tables, the plot). Unlike the report, such a file has no
// fallback: a file that cannot be created or written ends the run.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace turvek {

class output_file {
 public:
  // kind names the file in messages: "Error: could not create <kind> file
  // <path>". Nothing is opened yet.
  output_file(std::string path, std::string kind);

  // Creates the file, or empties it; ends the run when it cannot.
  void open();
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Ends the run with "Error: could not write <kind> file <path>" on failure.
  void write(std::string_view text);

  // Flushes and closes; a full disk often shows only here.
  void close();

 private:
  [[noreturn]] void fail_write() const;

  std::string path_;
  std::string kind_;
  std::FILE* file_ = nullptr;
};

}  // namespace turvek
