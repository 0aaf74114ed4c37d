/*
 * Exercises the transfer functions over pipes, with a forked child at the other end, and over
 * descriptors that fail. The children leave through _exit, so they never return into the test
 * framework. Each side closes the pipe end it does not use.
 */
#include "safe_io.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Written by the signal handler, hence the type that may be accessed there.
volatile sig_atomic_t signals_seen = 0;
void count_signal(int) { signals_seen = signals_seen + 1; }

// Whether process PID is asleep in the kernel (state S).
bool is_sleeping(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return false;
  char state = 0;
  // Skips the process number and the name in parentheses. Starred conversions are not counted, so
  // a full match gives 1.
  int matched = fscanf(f, "%*d (%*[^)]) %c", &state);
  fclose(f);
  return matched == 1 && state == 'S';
}

}  // namespace

TEST(SafeIo, ReadFullyCollectsPiecesAndStopsAtEnd) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(p[0]);
    for (const char* piece : {"ab", "cde", "f"}) {
      if (write(p[1], piece, strlen(piece)) < 0) _exit(1);
      usleep(1000);  // separate writes, so the reader sees short reads
    }
    _exit(0);
  }
  // While the parent held a write end, its reads would never reach end of file.
  close(p[1]);
  char buf[16];
  // When the pieces arrive separately, this takes "ab" and then "cd" out of "cde", leaving "e" and
  // "f" for the next call.
  EXPECT_EQ(read_fully(p[0], buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // A stale error, so that the 0 checked below must come from read_fully.
  errno = EBADF;
  EXPECT_EQ(read_fully(p[0], buf, sizeof buf), 2u);
  EXPECT_EQ(errno, 0) << "end of file is reported with errno 0";
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(read_fully(p[0], buf, 0), 0u);
  close(p[0]);
  waitpid(pid, nullptr, 0);
}

TEST(SafeIo, ReadRetriesAfterInterruption) {
  struct sigaction action = {}, old_action;
  action.sa_handler = count_signal;  // no SA_RESTART: the read sees EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old_action), 0);
  signals_seen = 0;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t parent = getpid();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(p[0]);
    while (!is_sleeping(parent)) usleep(1000);
    // The parent is asleep by now, normally in its read. A signal sent before that read would be
    // handled early and interrupt nothing.
    kill(parent, SIGUSR1);
    // Gives the parent time to take the signal before data ends its wait.
    usleep(10000);
    _exit(write(p[1], "xyz", 3) == 3 ? 0 : 1);
  }
  close(p[1]);
  char buf[3];
  EXPECT_EQ(read_retrying(p[0], buf, 3), 3);
  EXPECT_EQ(signals_seen, 1);
  close(p[0]);
  waitpid(pid, nullptr, 0);
  sigaction(SIGUSR1, &old_action, nullptr);
}

TEST(SafeIo, Failures) {
  char buf[8] = "abcdefg";
  errno = 0;
  EXPECT_EQ(read_fully(-1, buf, 4), 0u);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(write_retrying(-1, buf, 4), -1);
  EXPECT_EQ(errno, EBADF);

  // On Linux, writes to this device fail with ENOSPC; where it cannot be opened, the check is
  // skipped.
  int full = open("/dev/full", O_WRONLY);
  if (full >= 0) {
    errno = 0;
    EXPECT_EQ(write_fully(full, buf, 4), 0u);
    EXPECT_EQ(errno, ENOSPC);
    close(full);
  }
  EXPECT_EQ(write_fully(-1, buf, 0), 0u) << "a count of 0 makes no call";
}

TEST(SafeIo, WriteFullyWritesEverything) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string data(200000, 'q');  // more than a pipe holds: needs several writes
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(p[0]);
    _exit(write_fully(p[1], data.data(), data.size()) == data.size() ? 0 : 1);
  }
  close(p[1]);
  // The extra byte makes the reader ask for more than was sent, so it must go on to end of file
  // and would notice surplus data.
  std::string got(data.size() + 1, '\0');
  EXPECT_EQ(read_fully(p[0], got.data(), got.size()), data.size());
  close(p[0]);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
