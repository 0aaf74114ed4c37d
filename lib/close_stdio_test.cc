/*
 * Runs the at-exit handlers in child processes, because they close the standard streams and may
 * end the process, and judges them by exit status and standard error text. Writes to /dev/full
 * fail with ENOSPC once they leave the stdio buffer, which imitates a full disk. The last test
 * calls close_stream_checked directly on streams of its own.
 */
#include "close_stdio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "close_stream.h"
#include "exit_status.h"
#include "temp_dir.h"

TEST(CloseOutputDeathTest, LateWriteFailureBecomesDiagnostic) {
  EXPECT_EXIT(
      {
        failure_exit_status = 2;
        if (freopen("/dev/full", "w", stdout) == nullptr) abort();
        fputs("lost", stdout);
        at_exit_close_output();
        exit(0);
      },
      testing::ExitedWithCode(2), ": write error: No space left on device\n$");
}

TEST(CloseOutputDeathTest, ErrorIndicatorAloneHasNoSystemText) {
  EXPECT_EXIT(
      {
        if (freopen("/dev/full", "w", stdout) == nullptr) abort();
        setvbuf(stdout, nullptr, _IONBF, 0);
        fputs("lost", stdout);  // fails now, leaving only the indicator
        errno = 0;
        at_exit_close_output();
        exit(0);
      },
      testing::ExitedWithCode(1), ": write error\n$");
}

// Status 7 shows that the handler returned: with nothing pending, EBADF from the close is not a
// failure.
TEST(CloseOutputDeathTest, AlreadyClosedStdoutWithNothingPendingIsFine) {
  EXPECT_EXIT(
      {
        close(STDOUT_FILENO);
        at_exit_close_output();
        exit(7);
      },
      testing::ExitedWithCode(7), "^$");
}

TEST(CloseInput, PartlyReadInputLeavesOffsetAtFirstUnreadByte) {
  temp_dir dir;
  std::string path = dir.write("input", "abcdefgh");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDONLY);
    dup2(fd, STDIN_FILENO);
    close(fd);
    if (getchar() != 'a' || getchar() != 'b') _exit(10);
    ungetc('b', stdin);  // pushed-back data counts as unread
    // The duplicate shares its file offset with descriptor 0, so the offset can still be read
    // after the handler has closed stdin.
    int keep = dup(STDIN_FILENO);
    at_exit_close_input_and_output();
    // The offset travels as the exit status: two bytes read less one pushed back gives 1, while 10
    // marks a failed read.
    _exit(static_cast<int>(lseek(keep, 0, SEEK_CUR)));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(CloseStream, ReportsLostOutput) {
  FILE* f = fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  errno = 0;
  EXPECT_EQ(close_stream_checked(f), -1);
  EXPECT_EQ(errno, ENOSPC);
  f = fopen("/dev/null", "w");
  fputs("x", f);
  EXPECT_EQ(close_stream_checked(f), 0);
}
