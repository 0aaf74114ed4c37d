// A destination that cannot be replaced: install fails, the file stays,
// nothing is left beside it, and -v does not report a removal or a copy
// that did not happen.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "directory_entries.h"
#include "install_cli_support.h"

namespace {

// Sets or clears the immutable flag of PATH; the error number, or 0.
int set_immutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int error = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = errno;
  } else {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
  }
  close(fd);
  return error;
}

// Clears the flag again before the directory is removed.
struct immutable_file {
  std::string path;
  ~immutable_file() { set_immutable(path, false); }
};

class InstallSafetyRefused : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root to make a file immutable or another user's sticky directory";
    sources.write("a", "new\n");
  }
  // install -v [-b] a b, as uid 65534 with AS_NOBODY, in the work directory.
  void expect_refused(bool as_nobody) {
    for (bool backup : {false, true}) {
      SCOPED_TRACE(backup ? "with -b" : "without -b");
      run_options o;
      o.cwd = work.path();
      o.as_nobody = as_nobody;
      std::vector<std::string> args = {"-v", sources / "a", "b"};
      if (backup) args.insert(args.begin(), "-b");
      run_result r = run_install(args, o);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.out.find("removed"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("-> 'b'"), std::string::npos) << r.out;
      EXPECT_EQ(read_file(work / "b"), "old\n");
      EXPECT_EQ(directory_entries(work.path()), std::vector<std::string>{"b"});
    }
  }

  temp_dir sources, work;
};

TEST_F(InstallSafetyRefused, AnImmutableDestination) {
  immutable_file b{work.write("b", "old\n")};
  int error = set_immutable(b.path, true);
  if (error != 0)
    GTEST_SKIP() << "this file system cannot make a file immutable: " << strerror(error);
  expect_refused(false);
}

TEST_F(InstallSafetyRefused, AnotherUsersFileInAStickyDirectory) {
  work.write("b", "old\n");
  ASSERT_EQ(chmod(work.path().c_str(), 01777), 0);
  expect_refused(true);
}

}  // namespace
