// The report: one tab-separated table of every fossil sample's closest
// modern analogs with their meta values.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "search/ranking.h"
#include "search/search.h"
#include "rundesc/run_description.h"

namespace turvek {

class report_writer : public ranking_sink {
 public:
  explicit report_writer(const run_settings& settings);
  ~report_writer();
  report_writer(const report_writer&) = delete;
  report_writer& operator=(const report_writer&) = delete;

  // Writes the block of one fossil sample: its rows for the first closest
  // elements of ranked. The first call creates the file and writes the header.
  void write_report_block(const sample& fossil, std::span<const comparison> ranked) override;

  // Closes the report file (or flushes standard output when the report went
  // there); ends the run when that fails.
  void finish();

 private:
  struct meta_index_entry {
    const data_base* base;
    std::vector<int> meta_index;
  };
  void start();
  const std::vector<int>& meta_index_for(const data_base* base);
  void write(const std::string& text);
  void flush();
  [[noreturn]] void fail_write() const;

  const run_settings& settings_;
  std::FILE* file_ = nullptr;
  bool started_ = false;
  bool to_stdout_ = false;
  std::vector<meta_index_entry> meta_index_cache_;
  std::string row_;
};

}  // namespace turvek
