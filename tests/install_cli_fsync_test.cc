// What install syncs: nothing on the roads that rename over the old file
// or make a new name, the data of the new file where it is exchanged with
// the old one (-b, -s), and with --fsync every file before it takes its
// name and every directory that got a name or was made, once, at the end.
// A sync that fails (the real call made to fail) keeps the old file.
#include <errno.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "concurrent_runs.h"
#include "directory_entries.h"
#include "fault_injection.h"
#include "install_cli_support.h"
#include "test_mounts.h"

namespace {

const std::string old_content = "old content\n";
const std::string new_content = "new content, longer than the old\n";

struct sync_case {
  const char* name;
  std::vector<std::string> args;  // run in a directory holding "new", and "dest" when EXISTING
  bool existing;
  long fsyncs;      // files and directories synced whole
  long fdatasyncs;  // files whose data is synced
  std::vector<std::string> made;  // what must hold the new content afterwards
};

void PrintTo(const sync_case& c, std::ostream* os) { *os << show_install_args(c.args); }

class InstallSyncs : public testing::TestWithParam<sync_case> {
 protected:
  void SetUp() override {
    work.write("new", new_content);
    if (GetParam().existing) work.write("dest", old_content);
    mkdir((work.path() + "/d").c_str(), 0755);
  }
  fault_run run(const fault& f) {
    run_options options;
    options.cwd = work.path();
    return run_with_fault(built_program("install"), GetParam().args, f, options);
  }
  temp_dir work;
};

TEST_P(InstallSyncs, EachFileAndEachDirectoryOnce) {
  const sync_case& c = GetParam();
  fault_run r = run({});
  ASSERT_TRUE(r.reported) << "the fault injector did not report: " << r.result.err;
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.result.out, "");
  EXPECT_EQ(r.result.err, "");
  EXPECT_EQ(r.calls["fsync"], c.fsyncs);
  EXPECT_EQ(r.calls["fdatasync"], c.fdatasyncs);
  for (const std::string& made : c.made)
    EXPECT_EQ(read_file(work.path() + "/" + made), new_content) << made;
  // Only a target directory stays open to the end.
  for (const std::string& fd : r.open_fds) {
    std::string target = fd.substr(fd.find(' ') + 1);
    EXPECT_TRUE(target == work / "d" || target == work / "m/n") << fd;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, InstallSyncs,
    testing::Values(
        // Without --fsync: only where the new file is exchanged in.
        sync_case{"replace", {"-m", "644", "new", "dest"}, true, 0, 0, {"dest"}},
        sync_case{"new_file", {"-m", "644", "new", "dest"}, false, 0, 0, {"dest"}},
        sync_case{"compare", {"-C", "-m", "644", "new", "dest"}, true, 0, 0, {"dest"}},
        sync_case{"backup", {"-b", "-m", "644", "new", "dest"}, true, 0, 1, {"dest"}},
        sync_case{"numbered", {"--backup=numbered", "new", "dest"}, true, 0, 1, {"dest"}},
        sync_case{"backup_new_file", {"-b", "new", "dest"}, false, 0, 0, {"dest"}},
        sync_case{"strip", {"-s", "--strip-program=true", "new", "dest"}, true, 0, 1, {"dest"}},
        sync_case{"strip_new_file", {"-s", "--strip-program=true", "new", "dest"}, false, 0, 0,
                  {"dest"}},
        sync_case{"directories", {"-d", "p/q", "p/r"}, false, 0, 0, {}},
        // --fsync: each file, then each directory once.
        sync_case{"fsync_replace", {"--fsync", "new", "dest"}, true, 2, 0, {"dest"}},
        sync_case{"fsync_new_file", {"--fsync", "new", "dest"}, false, 2, 0, {"dest"}},
        sync_case{"fsync_backup", {"--fsync", "-b", "new", "dest"}, true, 2, 0, {"dest"}},
        // The copy before it is exchanged in, the stripped file, the directory.
        sync_case{"fsync_strip", {"--fsync", "-s", "--strip-program=true", "new", "dest"}, true,
                  3, 0, {"dest"}},
        sync_case{"fsync_into_directory", {"--fsync", "-t", "d", "new", "dest"}, true, 3, 0,
                  {"d/new"}},
        // The file, then x/y/z, x/y, x and the working directory.
        sync_case{"fsync_leading_directories", {"--fsync", "-D", "new", "x/y/z/dest"}, false, 5,
                  0, {"x/y/z/dest"}},
        sync_case{"fsync_missing_target", {"--fsync", "-D", "-t", "m/n", "new", "dest"}, true, 5,
                  0, {"m/n/new"}},
        // p/q, p/r, p and the working directory.
        sync_case{"fsync_directories", {"--fsync", "-d", "p/q", "p/r"}, false, 4, 0, {}}),
    [](const testing::TestParamInfo<sync_case>& info) { return std::string(info.param.name); });

struct failed_sync {
  const char* name;
  std::vector<std::string> args;
  bool existing;
  fault f;
};

void PrintTo(const failed_sync& c, std::ostream* os) { *os << show_install_args(c.args); }

class InstallFailedSync : public testing::TestWithParam<failed_sync> {};

// The file does not take its name: the old file stays, no backup is made,
// nothing is left behind, and the message names the destination.
TEST_P(InstallFailedSync, KeepsTheOldFile) {
  const failed_sync& c = GetParam();
  temp_dir work;
  work.write("new", new_content);
  if (c.existing) work.write("dest", old_content);
  run_options options;
  options.cwd = work.path();
  fault_run r = run_with_fault(built_program("install"), c.args, c.f, options);
  ASSERT_TRUE(r.injected) << "the sync was never made: " << r.result.err;
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.err, install_error("cannot synchronize 'dest': Input/output error"));
  std::vector<std::string> expected = {"new"};
  if (c.existing) expected.insert(expected.begin(), "dest");
  EXPECT_EQ(directory_entries(work.path()), expected);
  if (c.existing) {
    EXPECT_EQ(read_file(work.path() + "/dest"), old_content);
  }
  EXPECT_EQ(r.open_fds, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Roads, InstallFailedSync,
    testing::Values(
        failed_sync{"backup", {"-b", "new", "dest"}, true, fault("fdatasync", 1, EIO)},
        failed_sync{"strip", {"-s", "--strip-program=true", "new", "dest"}, true,
                    fault("fdatasync", 1, EIO)},
        failed_sync{"fsync_replace", {"--fsync", "new", "dest"}, true, fault("fsync", 1, EIO)},
        failed_sync{"fsync_new_file", {"--fsync", "new", "dest"}, false, fault("fsync", 1, EIO)},
        failed_sync{"fsync_backup", {"--fsync", "-b", "new", "dest"}, true,
                    fault("fsync", 1, EIO)},
        // The stripped file, after it was exchanged in: the old one comes back.
        failed_sync{"fsync_stripped", {"--fsync", "-s", "--strip-program=true", "new", "dest"},
                    true, fault("fsync", 2, EIO)}),
    [](const testing::TestParamInfo<failed_sync>& info) { return std::string(info.param.name); });

// A directory that cannot be synced fails the run; the names made in it
// stay, and the message comes at the end, after the lines of the files.
TEST(InstallFsync, AFailedDirectorySyncFailsTheRun) {
  temp_dir work;
  work.write("a", new_content);
  work.write("b", new_content);
  mkdir((work.path() + "/d").c_str(), 0755);
  run_options options;
  options.cwd = work.path();
  fault_run r = run_with_fault(built_program("install"), {"--fsync", "-v", "a", "b", "d"},
                               fault("fsync", 3, EIO), options);
  ASSERT_TRUE(r.injected) << r.result.err;
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.out, "'a' -> 'd/a'\n'b' -> 'd/b'\n");
  EXPECT_EQ(r.result.err, install_error("cannot synchronize directory 'd': Input/output error"));
  EXPECT_EQ(read_file(work.path() + "/d/a"), new_content);
  EXPECT_EQ(read_file(work.path() + "/d/b"), new_content);
}

// Where the copy fits only once the old file is gone, the old file goes
// first: the new file's data is then synced before it takes the name.
TEST(InstallFsync, AnOldFileRemovedForRoomWaitsForTheNewData) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  scratch_fs fs("tmpfs", "size=16m");
  if (!fs.mounted()) GTEST_SKIP() << fs.why_not();
  temp_dir sources;
  const std::string content = numbered_content(1, 10 << 20);
  const std::string src = sources.write("src", content);
  const std::string old_content = numbered_content(2, 10 << 20);
  int fd = open((fs / "dst").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, old_content.data(), old_content.size()), ssize_t(old_content.size()));
  close(fd);
  fault_run r = run_with_fault(built_program("install"), {src, fs / "dst"}, {});
  ASSERT_TRUE(r.reported) << r.result.err;
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.calls["fdatasync"], 1);
  EXPECT_TRUE(read_file(fs / "dst") == content);
}

}  // namespace
