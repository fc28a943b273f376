// The report: one tab-separated table of every fossil sample's closest
// modern analogs with their meta values.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "search/loaded_run.h"
#include "search/search.h"

namespace turvek {

class report_writer : public ranking_sink {
 public:
  // The report of the run into the file output_name, created at the first
  // block (standard output when it cannot be).
  report_writer(const loaded_run& run, std::string output_name);
  report_writer(const report_writer&) = delete;
  report_writer& operator=(const report_writer&) = delete;

  // Writes the block of one fossil sample: its rows for the first closest
  // elements of ranked. The first call creates the file and writes the header.
  void take(const sample& fossil, std::span<const comparison> ranked) override;

  // Closes the report file (or flushes standard output when the report went
  // there); ends the run when that fails.
  void finish();

  // Once the run has ended well: the new report takes the place of the old.
  void commit() { file_.commit(); }

  // Whether a block was written, and whether the report went to standard
  // output because its file could not be created.
  bool started() const { return started_; }
  bool to_standard_output() const { return to_stdout_; }

 private:
  void start();
  const std::vector<int>& meta_index_for(std::size_t base);
  void write(const std::string& text);
  void flush();
  [[noreturn]] void fail_write() const;

  const loaded_run& run_;
  std::string output_name_;
  output_file file_;
  bool started_ = false;
  bool to_stdout_ = false;
  // Per modern data base, the column of each report meta name among its
  // meta variables (-1: none), made when its first analog is written.
  std::vector<std::vector<int>> meta_index_;
  std::vector<bool> meta_index_made_;
  std::string row_;
  std::size_t unflushed_ = 0;  // bytes written to a temporary file since its last flush
};

}  // namespace turvek
