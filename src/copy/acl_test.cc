// The ACL operations of lib/acl.cc, checked with the system's ACL tools.
#include "acl.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "in_child.h"
#include "syscall_filter.h"
#include "temp_dir.h"
#include "test_mounts.h"

namespace {

// The ACL of PATH as getfacl prints it, numeric and without the header.
std::string acl_of(const std::string& path, bool default_acl = false) {
  // The numeric form keeps id 65534 from being printed as a user name, so the tests can compare
  // and search this text on any system.
  std::string out;
  if (default_acl)
    run_tool({"getfacl", "-c", "-n", "-d", path}, &out);
  else
    run_tool({"getfacl", "-c", "-n", path}, &out);
  return out;
}

// Returns the whole st_mode, file type included, so callers mask it with 07777. A failed stat
// gives 0, which matches none of the modes the tests expect.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Every test starts with a file that already has named ACL entries, so an operation that fails to
// remove or copy them shows up. The group bits of such a file's mode are the ACL mask, not the
// owning group's entry.
class Acl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_tool({"setfacl", "--version"}) != 0 || run_tool({"getfacl", "--version"}) != 0)
      GTEST_SKIP() << "getfacl and setfacl are not installed";
    file = dir.write("file", "data");
    // Fixes the base entries whatever the umask, before the named ones are added.
    chmod(file.c_str(), 0644);
    ASSERT_EQ(run_tool({"setfacl", "-m", "u:65534:rwx,g:65534:r", file}), 0)
        << "this file system refuses ACLs";
    ASSERT_NE(acl_of(file).find("user:65534:rwx"), std::string::npos);
  }
  temp_dir dir;
  std::string file;
};

TEST_F(Acl, ApplyModeLeavesOnlyTheBaseEntries) {
  for (bool by_name : {false, true}) {
    SCOPED_TRACE(by_name ? "by name" : "by descriptor");
    // Set again on each pass, because the pass before has removed it.
    ASSERT_EQ(run_tool({"setfacl", "-m", "u:65534:rwx", file}), 0);
    // A descriptor of -1 makes apply_mode work by name.
    int fd = by_name ? -1 : open(file.c_str(), O_RDONLY);
    EXPECT_EQ(apply_mode(file.c_str(), fd, 0640), 0);
    if (fd >= 0) close(fd);
    // 0640 is rw-, r--, ---. Comparing the whole text also shows that no named entry and no mask
    // line is left; getfacl ends its output with an empty line.
    EXPECT_EQ(acl_of(file), "user::rw-\ngroup::r--\nother::---\n\n");
    EXPECT_EQ(mode_of(file) & 07777, 0640u);
  }
}

TEST_F(Acl, ApplyModeSetsSpecialBitsThroughChmod) {
  int fd = open(file.c_str(), O_RDONLY);
  EXPECT_EQ(apply_mode(file.c_str(), fd, 04755), 0);
  close(fd);
  // ACL entries hold only read, write and execute, so the set-user-ID bit in 04755 has to arrive
  // separately from the 0755 part.
  EXPECT_EQ(mode_of(file) & 07777, 04755u);
  EXPECT_EQ(acl_of(file), "user::rwx\ngroup::r-x\nother::r-x\n\n");
}

TEST_F(Acl, ApplyModeRemovesADirectorysDefaultAcl) {
  for (bool by_name : {false, true}) {
    SCOPED_TRACE(by_name ? "by name" : "by descriptor");
    const std::string d = dir / (by_name ? "d1" : "d2");
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    ASSERT_EQ(run_tool({"setfacl", "-d", "-m", "u:65534:rx", d}), 0);
    // Without this check the later comparison with an empty text could pass on a directory that
    // never had a default ACL.
    ASSERT_NE(acl_of(d, true), "");
    int fd = by_name ? -1 : open(d.c_str(), O_RDONLY | O_DIRECTORY);
    // The mode carries the file type, as one taken from st_mode would.
    EXPECT_EQ(apply_mode(d.c_str(), fd, S_IFDIR | 0750), 0);
    if (fd >= 0) close(fd);
    EXPECT_EQ(acl_of(d, true), "");
    EXPECT_EQ(acl_of(d), "user::rwx\ngroup::r-x\nother::---\n\n");
  }
}

// Setting the ACL made to fail for real: the errors that mean "no ACLs
// here" leave the mode to chmod; any other is reported although chmod ran.
TEST_F(Acl, ApplyModeFallsBackToChmodWhenAclsAreUnsupported) {
  if (!syscall_filters_available()) GTEST_SKIP() << "seccomp filters are not available here";
  struct errno_case {
    int errnum;
    bool succeeds;
  } cases[] = {{EOPNOTSUPP, true}, {ENOSYS, true}, {EBUSY, true}, {EINVAL, true},
               {EIO, false},       {EACCES, false}};
  for (const errno_case& c : cases) {
    SCOPED_TRACE(strerror(c.errnum));
    // Back to 0644 each round, so that finding 0600 afterwards proves this round's chmod ran.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    // A seccomp filter cannot be taken off again, so it goes into a child. The exit status tells
    // the outcome: 0 success, 1 failure with the injected error, 2 failure with another, 11 no
    // filter.
    int status = run_in_child([&] {
      int fd = open(file.c_str(), O_RDONLY);
      if (!fail_syscall(__NR_fsetxattr, c.errnum)) return 11;
      errno = 0;
      int r = apply_mode(file.c_str(), fd, 0600);
      if (r == 0) return 0;
      return errno == c.errnum ? 1 : 2;
    });
    if (status == 11) GTEST_SKIP() << "a seccomp filter cannot be installed here";
    // For EIO the status must be 1: the error from setting the ACL has to survive the chmod that
    // follows it.
    EXPECT_EQ(status, c.succeeds ? 0 : 1);
    EXPECT_EQ(mode_of(file) & 07777, 0600u) << "chmod must have run";
  }
}

// With fchmod refused for real: a file without an ACL that has the mode
// already is left alone, one with another mode needs chmod, and one with an
// ACL gets the ACL of the mode through libacl, as from apply_mode.
TEST_F(Acl, ApplyModeOverChangesOnlyWhatDiffers) {
  const std::string plain = dir.write("plain", "data");
  ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
  struct over_case {
    const std::string* path;
    mode_t current, mode;
    int result;
  } cases[] = {{&plain, 0640, 0640, 0}, {&plain, 0640, 0600, EPERM}, {&file, 0644, 0640, 0}};
  // With fchmod failing, a result of 0 means the mode was reached without it. From 0640 to 0640
  // nothing is needed, while 0640 to 0600 must end in EPERM. The trace prints modes in decimal,
  // 0640 as 416.
  for (const over_case& c : cases) {
    SCOPED_TRACE(*c.path + " to " + std::to_string(c.mode));
    int status = run_in_child([&] {
      int fd = open(c.path->c_str(), O_RDONLY);
      if (!fail_syscall(__NR_fchmod, EPERM)) return 11;
      errno = 0;
      if (apply_mode_over(c.path->c_str(), fd, c.mode, S_IFREG | c.current) == 0) return 0;
      return errno == EPERM ? 1 : 2;
    });
    if (status == 11) GTEST_SKIP() << "a seccomp filter cannot be installed here";
    EXPECT_EQ(status, c.result == 0 ? 0 : 1);
  }
  EXPECT_EQ(mode_of(plain) & 07777, 0640u);
  EXPECT_EQ(acl_of(file), "user::rw-\ngroup::r--\nother::---\n\n");
}

TEST(AclUnsupported, ApplyModeOnAFileSystemWithoutAcls) {
  scratch_fs fs("btrfs", "noacl");
  if (!fs.mounted()) GTEST_SKIP() << fs.why_not();
  const std::string f = fs / "f";
  int fd = open(f.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Confirms the mount really refuses ACLs, so the calls below exercise the plain mode change,
  // first by descriptor and then by name.
  ASSERT_NE(run_tool({"setfacl", "-m", "u:65534:r", f}), 0) << "ACLs should be refused here";
  EXPECT_EQ(apply_mode(f.c_str(), fd, 0600), 0);
  EXPECT_EQ(mode_of(f) & 07777, 0600u);
  EXPECT_EQ(apply_mode(f.c_str(), -1, 0751), 0);
  EXPECT_EQ(mode_of(f) & 07777, 0751u);
  close(fd);
}

TEST_F(Acl, CopyPermissionsCopiesModeAndAcl) {
  ASSERT_EQ(chmod(file.c_str(), 0750), 0);
  // The mask r-x agrees with the group bits of 0750, while the owning group's own entry stays r--.
  // A copy that took only the mode would therefore differ in its ACL.
  ASSERT_EQ(run_tool({"setfacl", "-m", "u:65534:r-x,m::r-x", file}), 0);
  const std::string source_acl = acl_of(file);
  struct fd_case {
    bool src_fd, dst_fd;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  int n = 0;
  for (const fd_case& c : cases) {
    SCOPED_TRACE(std::string("source ") + (c.src_fd ? "fd" : "name") + ", destination " +
                 (c.dst_fd ? "fd" : "name"));
    // A new destination for each case, copy0 to copy3, so no ACL left by an earlier case can make
    // a later one pass.
    const std::string dst = dir / ("copy" + std::to_string(n++));
    int out = open(dst.c_str(), O_WRONLY | O_CREAT, 0600);
    int in = open(file.c_str(), O_RDONLY);
    ASSERT_GE(out, 0);
    EXPECT_EQ(copy_permissions(file.c_str(), c.src_fd ? in : -1, dst.c_str(),
                               c.dst_fd ? out : -1, 0750),
              0);
    close(in);
    close(out);
    EXPECT_EQ(acl_of(dst), source_acl);
    EXPECT_EQ(mode_of(dst) & 07777, 0750u);
  }
  errno = 0;
  // The parent directory does not exist, so the call by name must return -1 and leave ENOENT in
  // errno.
  EXPECT_EQ(copy_permissions(file.c_str(), -1, (dir / "missing/x").c_str(), -1, 0600), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
