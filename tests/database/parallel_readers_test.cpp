// The delimited readers in pieces on several workers against the same
// readers on the calling thread alone: on files with faults, the same
// messages in the same order with the same line numbers, the same samples
// and bit for bit the same values, whatever the workers and wherever the
// pieces are cut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "database/formats.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::output_of;

// Runs the data and meta readers of one format on the same text, once with default workers and
// then with a pool and a piece size, and compares all that came out. read_files puts the printed
// text and the filled data base in one result, and expect_same compares two such results. The data
// is read first because meta lines are matched to samples already in the base. One test builds
// faulty files from a table of rows, the other takes short texts that end in different ways.
struct read_result {
  std::string output;
  data_base base;
};

read_result read_files(const format_entry& format, const std::string& data, const std::string& meta, bool verbose,
                       const parse_workers& workers) {
  read_result result;
  result.base.data_path = "d.txt";
  result.base.meta_path = "m.txt";
  result.output = output_of([&] {
    format.read_data(result.base, data, verbose, workers);
    format.read_meta(result.base, meta, verbose, workers);
  });
  return result;
}

// Compares bytes because == would not do: a NaN is unequal to itself while 0.0 equals -0.0, and
// the rows hold both "nan" and "-0". Empty vectors are settled before memcmp, which needs valid
// pointers even for zero bytes, and data() of an empty vector may be null.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void expect_same(const read_result& alone, const read_result& shared) {
  EXPECT_EQ(shared.output, alone.output);
  EXPECT_EQ(shared.base.raw_variable_names, alone.base.raw_variable_names);
  EXPECT_EQ(shared.base.meta_variable_names, alone.base.meta_variable_names);
  // The loop indexes both vectors by the same s, so a differing count must end the function here.
  // ASSERT leaves only this function, not the test that called it.
  ASSERT_EQ(shared.base.samples.size(), alone.base.samples.size());
  for (std::size_t s = 0; s < alone.base.samples.size(); ++s) {
    const sample& want = alone.base.samples[s];
    const sample& got = shared.base.samples[s];
    EXPECT_EQ(got.name, want.name) << "sample " << s;
    EXPECT_TRUE(same_bits(got.raw_values, want.raw_values)) << "sample " << s;
    EXPECT_EQ(got.meta_values, want.meta_values) << "sample " << s;
    // Each run has its own data base, so the owner is not compared with the other run's but with
    // the base that holds the sample now.
    EXPECT_EQ(got.owner, &shared.base);
  }
}

// Rows with every kind of fault between plain ones, so that pieces begin
// and end next to each of them.
struct fault_case {
  const char* title;
  const char* format;
  std::string header;
  std::vector<std::string> rows;  // each repeated between plain rows
  std::string meta_header;
  std::vector<std::string> meta_rows;
};

std::string file_of(const std::string& header, const std::vector<std::string>& rows, const std::string& plain,
                    const std::string& end) {
  std::string text = "\n \n" + header + end;
  // The round number completes the last field of the plain row: "-3" becomes -30, -31 and -32. In
  // the meta file plain is just "P", which gives P0, P1 and P2, names that no data row has.
  for (int round = 0; round < 3; ++round) {
    for (const std::string& row : rows) {
      text += plain + std::to_string(round) + end;
      text += row + end;
    }
  }
  return text;
}

const std::vector<fault_case>& fault_cases() {
  // Built once, on the first call, so the returned reference stays valid. Quoted csv fields
  // contain line breaks: the text of the S8 data row covers four lines, so a line end is not
  // always a row end.
  static const std::vector<fault_case> cases = {
      {"tab",
       "tab",
       "id\ta_b\tc \td",
       {"S1\t1.5\t-999\t0", "S2\t7", "S3\t1\t2\t3\t4\tfive", "S4\t12abc\t 3e2\t0x10", "S5\tNA\t\t-x",
        "", "x", "  ", "S6\t1e999\t-0\t.5", "S7\t1,5\tinf\tnan", "S8\t1\t2\t3\t", "S1\t9\t9\t9",
        "a-very-long-sample-name-that-runs-past-the-sixty-three-characters-a-name-may-hold\t1\t2\t3",
        "S9\t0.1000000000000000055511151231257827\t9007199254740993\t123456789012345678901234"},
       "Core\tLat\tSite",
       {"S1\t10.5", "S2\t1\t2\t3\t4", "nobody\t1\t2", "", "S4\tx\ty", "S1\tagain\tand",
        "a-very-long-sample-name-that-runs-past-the-sixty-three-characters-a-name-may-hold\t5\t6"}},
      {"csv",
       "csv",
       "\"\",\"a\",\"b\nof two lines\",\"c\"",
       {"\"S1\",1.5,NA,0", "\"S2\",7", "\"S3\",1,2,3,\"x,y\",4", "\"S \"\"4\"\"\",\"12\",abc,1e3",
        "\"open,1,2", "", " ", "S5,,  ,-", "\"S6\" tail,1,2,3", "S7,1,2,3,", "\"S8\nof\r\nthree\",1,\"2\n\",x,4"},
       "\"\",\"Lat\",\"Site\r\n\"",
       {"\"S1\",\"10,5\",\"N\"", "\"S2\",1,2,3,4", "\"nobody\",1", "\"S \"\"4\"\"\",x", "\"open,1",
        "\"S8 of three\",\"1\n\n\",\"North\r\nAtlantic\",5"}},
      {"csv after semicolons",
       "csv",
       "\"\";\"a\";\"b\"",
       {"\"S1\";1,5;NA", "\"S2\";7;8;9", "\"S3\";1.5;x", "\"S4\";\"2,25\";-1e-2"},
       "\"\";\"Lat\"",
       {"\"S1\";\"10,5\"", "\"S2\";1;2", "\"nobody\";1"}},
  };
  return cases;
}

TEST(ParallelReaders, SayAndReadWhatTheReaderAloneDoes) {
  worker_pool all(hardware_threads());
  for (const fault_case& c : fault_cases()) {
    const format_entry& format = choose_format(c.format);
    for (const char* end : {"\n", "\r\n"}) {
      // Chosen by format and not by title, so the semicolon case also gets comma rows between its
      // own.
      const std::string plain_row = std::string(c.format) == "tab" ? "P\t1\t2.5\t-3" : "P,1,2.5,-3";
      const std::string data = file_of(c.header, c.rows, plain_row, end);
      const std::string meta = file_of(c.meta_header, c.meta_rows, "P", end);
      for (bool verbose : {false, true}) {
        // The reference for sixteen readings of the same text: four pools times four piece sizes.
        const read_result alone = read_files(format, data, meta, verbose, {});
        for (worker_pool* pool : {&testing::pool_of(1), &testing::pool_of(2), &testing::pool_of(7), &all}) {
          // From one byte, less than almost any line here, to 256 KiB, more than a whole file of
          // this test.
          for (std::size_t piece_bytes : {1, 17, 100, 256 * 1024}) {
            SCOPED_TRACE(std::string(c.title) + (end[0] == '\r' ? ", CR LF" : "") + (verbose ? ", verbose" : "") +
                         ", " + std::to_string(pool->size()) + " workers, pieces of " + std::to_string(piece_bytes));
            expect_same(alone, read_files(format, data, meta, verbose, {pool, piece_bytes}));
            // Stops at the first combination that differs, so that its trace is not followed by
            // the same failure from all the others.
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

// The pieces hold the file's lines whatever its end: no last newline, a
// last line of one character, a header and nothing else, nothing at all.
TEST(ParallelReaders, FileEndsAndEmptyFiles) {
  const format_entry& tab = choose_format("tab");
  for (const char* data : {"id\ta\nS1\t1\nS2\t2", "id\ta\nS1\t1\nS2\t2\nx", "id\ta\n", "id\ta", "", "\n\n",
                           "id\ta\nS1\t1\t2\n\n\nS2\t2\t3"}) {
    SCOPED_TRACE(data);
    // Some of the texts have a sample S2 and others do not, so this line meets both a match and a
    // miss. It also has one field more than its header.
    const std::string meta = "id\tm\nS2\tz\tw";
    const read_result alone = read_files(tab, data, meta, false, {});
    // Seven workers outnumber the bytes of some texts ("id", a tab and "a" are four), so there can
    // be less work than workers.
    for (std::size_t piece_bytes : {1, 3, 8}) {
      expect_same(alone, read_files(tab, data, meta, false, {&testing::pool_of(7), piece_bytes}));
    }
  }
}

}  // namespace
}  // namespace turvek
