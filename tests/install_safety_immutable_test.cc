// A destination that cannot be replaced: install fails, the file stays,
// and -v does not report a removal or a copy that did not happen.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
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

TEST(InstallSafetyImmutable, NothingIsReportedThatDidNotHappen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file immutable";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-v"}, std::vector<std::string>{"-v", "-b"}}) {
    SCOPED_TRACE(show_install_args(options));
    temp_dir work;
    work.write("a", "new\n");
    immutable_file b{work.write("b", "old\n")};
    int error = set_immutable(b.path, true);
    if (error != 0)
      GTEST_SKIP() << "this file system cannot make a file immutable: " << strerror(error);
    run_options o;
    o.cwd = work.path();
    std::vector<std::string> args = options;
    args.insert(args.end(), {"a", "b"});
    run_result r = run_install(args, o);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out.find("removed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("'a' -> 'b'"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(b.path), "old\n");
    EXPECT_EQ(directory_entries(work.path()), (std::vector<std::string>{"a", "b"}));
  }
}

}  // namespace
