// What install takes on only when a file needs it: libacl and libattr are
// loaded where an ACL is to be replaced by the mode, and the signal
// handlers are installed once a temporary name or a parked old file
// exists. Every result stays the same: the copy gets exactly its mode,
// whatever ACL the source or the directory has.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "exit_probe.h"
#include "install_cli_support.h"
#include "test_mounts.h"

namespace {

bool caught(const probed_run& r, int signal) { return (r.caught >> (signal - 1)) & 1; }

class InstallOnDemand : public testing::Test {
 protected:
  void SetUp() override {
    dir.write("src", "contents\n");
    options.cwd = dir.path();
  }
  probed_run run(const std::vector<std::string>& args) {
    probed_run r = run_with_exit_probe(built_program("install"), args, options);
    EXPECT_TRUE(r.reported) << "the exit probe did not report: " << r.result.err;
    return r;
  }
  // Gives PATH the ACL (or with DEFAULT_ACL the default ACL) ENTRIES; false
  // where setfacl or ACLs are missing.
  bool set_acl(const std::string& path, const std::string& entries, bool default_acl = false) {
    std::vector<std::string> args = {"setfacl"};
    if (default_acl) args.push_back("-d");
    args.insert(args.end(), {"-m", entries, path});
    return run_tool(args) == 0;
  }
  std::string acl_of(const std::string& path) {
    std::string out;
    run_tool({"getfacl", "-c", "-n", path}, &out);
    return out;
  }
  temp_dir dir;
  run_options options;
};

// Whether a file can be made without a name in DIR: elsewhere it has a
// temporary name from the start, and the handlers are needed at once.
bool unnamed_files_work(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Whether DIR has a default ACL, which every file made in it inherits.
bool has_default_acl(const std::string& dir) {
  return getxattr(dir.c_str(), "system.posix_acl_default", nullptr, 0) >= 0;
}

}  // namespace

TEST_F(InstallOnDemand, ANewFileWithoutAclsNeedsNeitherTheLibrariesNorTheHandlers) {
  if (has_default_acl(dir.path())) GTEST_SKIP() << "the temporary directory has a default ACL";
  probed_run r = run({"-m", "644", "src", "dst"});
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(read_file(dir / "dst"), "contents\n");
  EXPECT_EQ(mode_of(dir / "dst"), 0644u);
  EXPECT_FALSE(r.loaded("libacl.so"));
  EXPECT_FALSE(r.loaded("libattr.so"));
  if (unnamed_files_work(dir.path())) {
    for (int s : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) EXPECT_FALSE(caught(r, s)) << strsignal(s);
  }
}

// The old file is replaced through a temporary name: from that moment a
// signal must undo it.
TEST_F(InstallOnDemand, ReplacingAFileInstallsTheHandlers) {
  for (const char* backup : {"", "-b"}) {
    SCOPED_TRACE(*backup ? backup : "no backup");
    dir.write("dst", "old\n");
    std::vector<std::string> args = {"-m", "644", "src", "dst"};
    if (*backup) args.insert(args.begin(), backup);
    probed_run r = run(args);
    EXPECT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(read_file(dir / "dst"), "contents\n");
    for (int s : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) EXPECT_TRUE(caught(r, s)) << strsignal(s);
  }
}

TEST_F(InstallOnDemand, ADefaultAclOfTheDirectoryIsReplacedThroughLibacl) {
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  if (!set_acl(dir / "d", "u:65534:rwx,g::rwx,o::rwx", true))
    GTEST_SKIP() << "setfacl is missing or this file system has no default ACLs";
  struct stat src = status_of(dir / "src");
  for (bool keep_times : {false, true}) {
    SCOPED_TRACE(keep_times ? "-p" : "without -p");
    unlink((dir / "d/src").c_str());
    std::vector<std::string> args = {"-m", "640", "src", "d"};
    if (keep_times) args.insert(args.begin(), "-p");
    probed_run r = run(args);
    EXPECT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_TRUE(r.loaded("libacl.so")) << "an inherited ACL was not given to libacl";
    EXPECT_EQ(mode_of(dir / "d/src"), 0640u);
    EXPECT_EQ(acl_of(dir / "d/src"), "user::rw-\ngroup::r--\nother::---\n\n");
    if (keep_times) {
      struct stat copy = status_of(dir / "d/src");
      EXPECT_EQ(copy.st_mtim.tv_sec, src.st_mtim.tv_sec);
      EXPECT_EQ(copy.st_mtim.tv_nsec, src.st_mtim.tv_nsec);
    }
  }
}

// The source's ACL is not install's to copy: the copy has only its mode.
TEST_F(InstallOnDemand, TheSourcesAclIsNotCopied) {
  if (has_default_acl(dir.path())) GTEST_SKIP() << "the temporary directory has a default ACL";
  if (!set_acl(dir / "src", "u:65534:rwx,g:65534:r"))
    GTEST_SKIP() << "setfacl is missing or this file system has no ACLs";
  probed_run r = run({"-m", "644", "src", "dst"});
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(mode_of(dir / "dst"), 0644u);
  EXPECT_EQ(acl_of(dir / "dst"), "user::rw-\ngroup::r--\nother::r--\n\n");
  EXPECT_FALSE(r.loaded("libacl.so"));
}

TEST_F(InstallOnDemand, AFileSystemWithoutAclsGetsTheModeAlone) {
  scratch_fs fs("btrfs", "noacl");
  if (!fs.mounted()) GTEST_SKIP() << fs.why_not();
  probed_run r = run({"-m", "751", "src", fs / "dst"});
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(mode_of(fs / "dst"), 0751u);
  EXPECT_FALSE(r.loaded("libacl.so"));
}

// A libacl that cannot be loaded fails only the files with an ACL to
// replace, and those leave nothing behind.
TEST_F(InstallOnDemand, WithoutALoadableLibaclAnAclFailsTheFile) {
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  if (!set_acl(dir / "d", "u:65534:rwx", true))
    GTEST_SKIP() << "setfacl is missing or this file system has no default ACLs";
  // Found first on the library path, and no shared object.
  ASSERT_EQ(mkdir((dir / "lib").c_str(), 0755), 0);
  dir.write("lib/libacl.so.1", "");
  const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + (dir / "lib")};
  run_result r = run_install({"-m", "644", "src", "d"}, options, "C", env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("setting permissions for 'd/src': "
                                 "Can not access a needed shared library"));
  EXPECT_FALSE(exists(dir / "d/src"));
  if (!has_default_acl(dir.path())) {
    r = run_install({"-m", "644", "src", "plain"}, options, "C", env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(dir / "plain"), 0644u);
  }
}
