// A data base for a reader test: the raw data and meta readers of one
// format, fed from strings, with the paths that the messages name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/formats.h"
#include "test_support.h"

namespace turvek::testing {

template <data_reader ReadData, meta_reader ReadMeta>
struct reader_fixture : ::testing::Test {
  reader_fixture(std::string data_path, std::string meta_path)
      : data_path_(std::move(data_path)), meta_path_(std::move(meta_path)) {
    reset();
  }
  void reset() {
    base = data_base();
    base.data_path = data_path_;
    base.meta_path = meta_path_;
  }
  std::string read_data(std::string_view text, bool verbose = false, const parse_workers& workers = {}) {
    return output_of([&] { ReadData(base, text, verbose, workers); });
  }
  std::string read_meta(std::string_view text, bool verbose = false, const parse_workers& workers = {}) {
    return output_of([&] { ReadMeta(base, text, verbose, workers); });
  }
  std::vector<std::string> sample_names() const {
    std::vector<std::string> names;
    for (const sample& s : base.samples) names.push_back(s.name);
    return names;
  }
  data_base base;

 private:
  std::string data_path_;
  std::string meta_path_;
};

}  // namespace turvek::testing
