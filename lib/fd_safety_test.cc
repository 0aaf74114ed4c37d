/*
 * Checks the descriptor helpers by making the awkward situations real: standard slots are closed,
 * or a system call is made to fail, and the resulting numbers and close-on-exec flags are
 * inspected. Whatever would disturb the test program itself runs through run_in_child, whose
 * status carries the result back to the assertions in the parent.
 */
#include "fd_safety.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <string>

#include "in_child.h"
#include "syscall_filter.h"
#include "temp_dir.h"

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) >= 0; }
bool is_cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
// Finds the number a duplicate would get by making one and closing it at once, so descriptor 0
// must be open. With 3 and 4 in use and 5 free, a minimum of 3 gives 5.
int lowest_free_from(int minimum) {
  int fd = fcntl(0, F_DUPFD, minimum);
  close(fd);
  return fd;
}

}  // namespace

TEST(FdSafety, StandardSlotIsMovedAndClosed) {
  int status = run_in_child([] {
    // Taken before the call, while the slot is still free to be predicted.
    int expected = lowest_free_from(3);
    int fd = fd_above_stdio(1);
    return fd == expected && !is_open(1) && !is_cloexec(fd) ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fd_above_stdio(-1), -1);
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(fd_above_stdio(fd), fd);
  close(fd);
}

TEST(FdSafety, OpeningWithStandardStreamsClosed) {
  temp_dir tmp;
  std::string dir = tmp.path();
  int status = run_in_child([&] {
    close(0);
    close(1);
    close(2);
    // Each failed check sets its own bit, so one status can name several: 5 means that the first
    // open (1) and the one relative to dir_fd (4) went wrong.
    int code = 0;
    int fd = open_above_stdio((dir + "/new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    if (fd < 3) code |= 1;
    int dir_fd = open_above_stdio(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir_fd < 3) code |= 2;
    int at_fd = open_at_above_stdio(dir_fd, "new", O_RDONLY);
    if (at_fd < 3) code |= 4;
    DIR* stream = opendir_above_stdio(dir.c_str());
    if (stream == nullptr || dirfd(stream) < 3 || !is_cloexec(dirfd(stream))) code |= 8;
    int stream_fd = -1;
    DIR* at_stream = directory_stream_at(dir_fd, ".", 0, &stream_fd);
    if (at_stream == nullptr || stream_fd != dirfd(at_stream) || stream_fd < 3 ||
        !is_cloexec(stream_fd))
      code |= 16;
    int cloexec_fd = open_above_stdio(dir.c_str(), O_RDONLY | O_CLOEXEC);
    int plain_fd = open_above_stdio(dir.c_str(), O_RDONLY);
    if (cloexec_fd < 3 || !is_cloexec(cloexec_fd) || plain_fd < 3 || is_cloexec(plain_fd))
      code |= 64;
    // The opens land on the closed standard slots first, so these must have been closed again
    // after the move.
    if (is_open(0) || is_open(1) || is_open(2)) code |= 32;
    return code;
  });
  EXPECT_EQ(status, 0) << "failed checks (bits): " << status;
  struct stat st;
  ASSERT_EQ(stat((tmp / "new").c_str(), &st), 0);
  // A umask of 022 leaves 0640 whole, since it clears only write bits that this mode lacks.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(FdSafety, Duplication) {
  int fd = dup_cloexec_above(0, 20);
  EXPECT_GE(fd, 20);
  EXPECT_TRUE(is_cloexec(fd));
  close(fd);
  fd = dup_above_stdio(0);
  EXPECT_GE(fd, 3);
  EXPECT_FALSE(is_cloexec(fd));
  close(fd);
  errno = 0;
  EXPECT_EQ(dup_cloexec_above(-1, 3), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(fd_above_stdio(open("/nonexistent/x", O_RDONLY)), -1);
}

TEST(FdSafety, DirectoryStreamFailures) {
  temp_dir tmp;
  tmp.write("file");
  // An unlikely descriptor number, so that a stray store through the pointer shows up below.
  int fd = 12345;
  errno = 0;
  EXPECT_EQ(directory_stream_at(AT_FDCWD, (tmp / "file").c_str(), 0, &fd), nullptr);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(directory_stream_at(AT_FDCWD, (tmp / "missing").c_str(), 0, &fd), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(fd, 12345) << "the out-pointer is left alone on failure";
  // The extra flags reach the open.
  mkdir((tmp / "dir").c_str(), 0755);
  ASSERT_EQ(symlink("dir", (tmp / "link").c_str()), 0);
  DIR* dir = directory_stream_at(AT_FDCWD, (tmp / "link").c_str(), 0, &fd);
  ASSERT_NE(dir, nullptr);
  closedir(dir);
  // The same link opened just above, so only the extra flag can make this fail.
  EXPECT_EQ(directory_stream_at(AT_FDCWD, (tmp / "link").c_str(), O_NOFOLLOW, &fd), nullptr);
}

TEST(FdSafety, CloseOnExecDuplicationWithoutKernelSupport) {
  int status = run_in_child([] {
    if (!fail_syscall(fcntl_syscall, EINVAL, true, F_DUPFD_CLOEXEC)) return 2;
    int code = 0;
    for (int round = 0; round < 2; round++) {  // learning, then learnt
      int fd = dup_cloexec_above(0, 10);
      if (fd < 10 || !is_cloexec(fd)) code |= 1 << round;
      close(fd);
    }
    // Streams moved off a standard slot take the same path.
    close(0);
    // With slot 0 free, the directory's descriptor first lands there and has to be moved.
    DIR* dir = opendir_above_stdio("/");
    if (dir == nullptr || dirfd(dir) < 3 || !is_cloexec(dirfd(dir)) || is_open(0)) code |= 4;
    return code;
  });
  if (status == 2) GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_EQ(status, 0) << "failed checks (bits): " << status;
}
