#include "common/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_support.h"

namespace turvek {
namespace {

namespace fs = std::filesystem;

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // ctest runs the tests side by side: a folder of each test's own.
    folder_ = fs::path(::testing::TempDir()) /
              (std::string("output_file_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    fs::permissions(folder_, fs::perms::owner_all);
    fs::remove_all(folder_);
  }
  std::string path(const char* name) const { return (folder_ / name).string(); }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Every file of the folder: no temporary may be left.
  std::size_t files() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {})); }

  fs::path folder_;
};

TEST_F(OutputFile, TheNewContentTakesThePlaceOfTheOldOnlyWhenCommitted) {
  std::ofstream(path("report.txt")) << "earlier report\n";
  fs::permissions(path("report.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    output_file file(path("report.txt"), "output");
    file.open();
    file.write("half a new report");
    file.flush();
    EXPECT_EQ(contents(path("report.txt")), "earlier report\n");
    EXPECT_EQ(files(), 2u);  // the output and its temporary
  }  // not committed: a failed run
  EXPECT_EQ(contents(path("report.txt")), "earlier report\n");
  EXPECT_EQ(files(), 1u);
  {
    output_file file(path("report.txt"), "output");
    file.open();
    file.write("new report\n");
    file.close();
    file.commit();
  }
  EXPECT_EQ(contents(path("report.txt")), "new report\n");
  EXPECT_EQ(files(), 1u);
  EXPECT_EQ(fs::status(path("report.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Up to the longest name a file may have (255 bytes here): past 238 the
// temporary's name leaves the output's out, and the file is still replaced
// only when committed.
TEST_F(OutputFile, ALongNameIsReplacedOnlyWhenCommittedToo) {
  for (std::size_t length : {238u, 239u, 255u}) {
    const std::string name = (folder_ / (std::string(length - 4, 'r') + ".txt")).string();
    std::ofstream(name) << "earlier\n";
    output_file file(name, "reconstruction");
    file.open();
    EXPECT_FALSE(file.direct()) << length;
    file.write("new\n");
    file.flush();
    EXPECT_EQ(contents(name), "earlier\n") << length;
    EXPECT_EQ(files(), 2u) << length;
    file.close();
    file.commit();
    EXPECT_EQ(contents(name), "new\n") << length;
    EXPECT_EQ(files(), 1u) << length;
    fs::remove(name);
  }
}

// The owner and group of the earlier file, and its set-id bits, which a
// change of owner clears.
TEST_F(OutputFile, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  const std::string name = path("shared.txt");
  std::ofstream(name) << "earlier\n";
  ASSERT_EQ(chown(name.c_str(), 1234, 4321), 0);
  ASSERT_EQ(chmod(name.c_str(), 06775), 0);
  output_file file(name, "output");
  file.open();
  file.write("new\n");
  file.close();
  file.commit();
  struct stat status {};
  ASSERT_EQ(stat(name.c_str(), &status), 0);
  EXPECT_EQ(contents(name), "new\n");
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 4321u);
  EXPECT_EQ(status.st_mode & 07777, 06775u);
}

// Whether the target exists or not, and however the link names it.
TEST_F(OutputFile, ALinkStaysALinkAndItsTargetGetsTheContent) {
  fs::create_directories(folder_ / "sub");
  const struct {
    const char* link;
    std::string points_at;  // as the link writes it
    const char* target;     // the file that gets the content
    bool exists;
  } cases[] = {
      {"link.txt", path("target.txt"), "target.txt", true},
      {"dangling.txt", path("new.txt"), "new.txt", false},
      {"relative.txt", "sub/new.txt", "sub/new.txt", false},
      {"sub/up.txt", "../up_target.txt", "up_target.txt", false},
      {"chain.txt", "relative.txt", "sub/new.txt", true},  // made by the case before it
  };
  for (const auto& c : cases) {
    if (c.exists) std::ofstream(path(c.target)) << "old\n";
    fs::create_symlink(c.points_at, path(c.link));
    output_file file(path(c.link), "output");
    file.open();
    file.write(std::string("new for ") + c.link + "\n");
    file.close();
    file.commit();
    EXPECT_TRUE(fs::is_symlink(path(c.link))) << c.link;
    EXPECT_EQ(contents(path(c.target)), std::string("new for ") + c.link + "\n") << c.link;
  }
}

TEST_F(OutputFile, ALoopOfLinksCannotBeCreated) {
  fs::create_directories(folder_ / "d1");
  fs::create_symlink("d1/b", path("a"));
  fs::create_symlink("../a", path("d1/b"));
  output_file file(path("a"), "output");
  EXPECT_FALSE(file.try_open());
  EXPECT_TRUE(fs::is_symlink(path("a")));
  EXPECT_TRUE(fs::is_symlink(path("d1/b")));
}

TEST_F(OutputFile, AFileTheUserMayNotWriteIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes any file";
  std::ofstream(path("report.txt")) << "kept\n";
  fs::permissions(path("report.txt"), fs::perms::owner_read);
  output_file file(path("report.txt"), "output");
  EXPECT_FALSE(file.try_open());
  EXPECT_EQ(contents(path("report.txt")), "kept\n");
  EXPECT_EQ(files(), 1u);
}

TEST_F(OutputFile, SignalHandlersRemoveTheTemporaries) {
  output_file file(path("plot.svg"), "plot");
  file.open();
  file.write("<svg/>");
  EXPECT_EQ(files(), 1u);  // the temporary only
  remove_temporary_files();
  EXPECT_EQ(files(), 0u);
}

TEST_F(OutputFile, AFolderThatTakesNoTemporaryIsWrittenDirectly) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  std::ofstream(path("report.txt")) << "earlier\n";
  std::ofstream(path("empty.txt")) << "earlier\n";
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  {
    output_file failed(path("report.txt"), "output");
    failed.open();
  }  // a run that ends before its first text leaves the file as it was
  EXPECT_EQ(contents(path("report.txt")), "earlier\n");
  {
    output_file nothing(path("empty.txt"), "output");
    nothing.open();
    nothing.close();
    nothing.commit();
  }
  EXPECT_EQ(contents(path("empty.txt")), "");
  output_file file(path("report.txt"), "output");
  file.open();
  file.write("direct\n");
  file.close();
  file.commit();
  EXPECT_EQ(contents(path("report.txt")), "direct\n");
}

// A name for the process's own standard output, the stream sent to a file
// the shell appends to: the output comes after what was there, in order
// with what the program prints, and the stream stays open.
TEST_F(OutputFile, StandardOutputUnderAnyNameIsWrittenThroughItsStream) {
  std::ofstream(path("log.txt")) << "earlier\n";
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int log = ::open(path("log.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(log, 0);
  dup2(log, STDOUT_FILENO);
  ::close(log);
  std::fputs("a message\n", stdout);
  {
    output_file file("/dev/stdout", "reconstruction");
    file.open();
    EXPECT_TRUE(file.direct());
    file.write("the table\n");
    file.close();
    file.commit();
  }
  std::fputs("the summary\n", stdout);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_EQ(contents(path("log.txt")), "earlier\na message\nthe table\nthe summary\n");
  EXPECT_EQ(files(), 1u);
}

TEST_F(OutputFile, MessagesNameTheOutput) {
  output_file missing(path("no folder/x.txt"), "evaluation");
  EXPECT_EQ(testing::fatal_output_of([&] { missing.open(); }),
            "Error: could not create evaluation file " + path("no folder/x.txt") + "\n");
  if (!fs::exists("/dev/full")) return;
  output_file full("/dev/full", "output");
  full.open();
  full.write("x");
  EXPECT_EQ(testing::fatal_output_of([&] { full.close(); }), "Error: could not write output file /dev/full\n");
}

}  // namespace
}  // namespace turvek
