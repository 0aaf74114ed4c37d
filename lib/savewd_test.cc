#include "savewd.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

std::string current_dir() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "?";
}

std::string real_path(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? buf : p;
}

bool is_open(int fd) { return fcntl(fd, F_GETFD) >= 0; }

// Reports from forked test processes: one line per write, so lines of
// several processes do not mix.
int report_fd = -1;

void report(const std::string& line) {
  std::string l = line + "\n";
  if (write(report_fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) _exit(125);
}

[[noreturn]] void child_failure(int line, const char* what) {
  report("FAIL line " + std::to_string(line) + ": " + what + " (" + strerror(errno) + ")");
  _exit(1);
}

#define CHILD_CHECK(cond) \
  do {                    \
    if (!(cond)) child_failure(__LINE__, #cond); \
  } while (0)

struct child_result {
  int wait_status;
  std::vector<std::string> lines;
};

// Runs BODY in a forked process (and whatever it forks) and collects its
// report lines; BODY's return value is the exit status.
template <typename Body>
child_result run_reporting_child(Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    report_fd = fds[1];
    // Output of the actions is not the test's.
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) _exit(124);
    close(null_fd);
    int status = body();
    fflush(nullptr);
    _exit(status);
  }
  close(fds[1]);
  child_result result{};
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  waitpid(pid, &result.wait_status, 0);
  for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    result.lines.push_back(text.substr(start, nl - start));
  return result;
}

class Savewd : public testing::Test {
 protected:
  void SetUp() override {
    start_fd_ = open(".", O_RDONLY);
    ASSERT_GE(start_fd_, 0);
    root_ = real_path(tmp_.path());
    ASSERT_EQ(chdir(root_.c_str()), 0);
    ASSERT_EQ(mkdir("a", 0755), 0);
    ASSERT_EQ(mkdir("b", 0755), 0);
    ASSERT_EQ(mkdir("c", 0755), 0);
  }
  void TearDown() override {
    EXPECT_EQ(fchdir(start_fd_), 0);
    close(start_fd_);
  }

  temp_dir tmp_;
  std::string root_;
  int start_fd_ = -1;
};

TEST_F(Savewd, HoldsStartingDirectoryAndReturnsToIt) {
  savewd wd;
  wd.phase = wd_unsaved;
  ASSERT_EQ(savewd_chdir(&wd, "a", 0, nullptr), 0);
  EXPECT_EQ(wd.phase, wd_moved);
  int held = wd.val.held_fd;
  EXPECT_GT(held, STDERR_FILENO);
  EXPECT_TRUE(fcntl(held, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(current_dir(), root_ + "/a");

  // Changing on does not save again.
  ASSERT_EQ(savewd_chdir(&wd, "../b", 0, nullptr), 0);
  EXPECT_EQ(wd.val.held_fd, held);
  EXPECT_EQ(current_dir(), root_ + "/b");

  EXPECT_EQ(savewd_restore(&wd, 5), 0);
  EXPECT_EQ(wd.phase, wd_held);
  EXPECT_EQ(current_dir(), root_);
  EXPECT_EQ(savewd_restore(&wd, 0), 0);  // held: nothing to do

  // A failed change keeps the saver as it was.
  errno = 0;
  EXPECT_EQ(savewd_chdir(&wd, "missing", 0, nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(wd.phase, wd_held);

  ASSERT_EQ(savewd_chdir(&wd, "c", 0, nullptr), 0);
  savewd_finish(&wd);
  EXPECT_EQ(wd.phase, wd_finished);
  EXPECT_FALSE(is_open(held));
  EXPECT_EQ(current_dir(), root_ + "/c");

  // Finished: changes go ahead and are not undone.
  EXPECT_EQ(savewd_chdir(&wd, "../a", 0, nullptr), 0);
  EXPECT_EQ(wd.phase, wd_finished);
  EXPECT_EQ(current_dir(), root_ + "/a");
}

TEST_F(Savewd, ChdirOptions) {
  ASSERT_EQ(symlink("a", "link"), 0);
  savewd wd;
  wd.phase = wd_unsaved;

  // Opened and skipped: the caller works through the descriptor.
  int opened[2] = {-7, -7};
  ASSERT_EQ(savewd_chdir(&wd, "a", wd_no_follow | wd_skip_if_opened, opened), 0);
  EXPECT_EQ(wd.phase, wd_unsaved);
  EXPECT_EQ(current_dir(), root_);
  ASSERT_GT(opened[0], STDERR_FILENO);
  struct stat by_fd, by_name;
  ASSERT_EQ(fstat(opened[0], &by_fd), 0);
  ASSERT_EQ(stat("a", &by_name), 0);
  EXPECT_EQ(by_fd.st_ino, by_name.st_ino);
  close(opened[0]);

  // A final symbolic link is refused with wd_no_follow, before any saving.
  EXPECT_EQ(savewd_chdir(&wd, "link", wd_no_follow, opened), -1);
  EXPECT_EQ(opened[0], -1);
  EXPECT_TRUE(opened[1] == ELOOP || opened[1] == ENOTDIR) << opened[1];
  EXPECT_EQ(wd.phase, wd_unsaved);
  EXPECT_EQ(current_dir(), root_);

  EXPECT_EQ(savewd_chdir(&wd, "missing", 0, opened), -1);
  EXPECT_EQ(opened[0], -1);
  EXPECT_EQ(opened[1], ENOENT);
  EXPECT_EQ(wd.phase, wd_unsaved);

  // Followed otherwise; the descriptor handed back is the caller's.
  ASSERT_EQ(savewd_chdir(&wd, "link", 0, opened), 0);
  EXPECT_EQ(current_dir(), root_ + "/a");
  EXPECT_EQ(wd.phase, wd_moved);
  EXPECT_TRUE(is_open(opened[0]));
  close(opened[0]);

  // Without an open result the descriptor is closed again.
  int next_fd = dup(0);
  close(next_fd);
  ASSERT_EQ(savewd_chdir(&wd, "/", wd_no_follow, nullptr), 0);
  EXPECT_FALSE(is_open(next_fd));
  EXPECT_EQ(current_dir(), "/");
  EXPECT_EQ(savewd_restore(&wd, 0), 0);
  EXPECT_EQ(current_dir(), root_);
  savewd_finish(&wd);
}

// The starting directory lost: the saver records why and keeps reporting it.
TEST_F(Savewd, FailedRestoreIsRemembered) {
  ASSERT_EQ(mkdir("own", 0700), 0);
  ASSERT_EQ(chown("own", unprivileged_uid(), unprivileged_gid()), 0);
  child_result r = run_reporting_child([&] {
    become_nobody();
    CHILD_CHECK(chdir((root_ + "/own").c_str()) == 0);
    CHILD_CHECK(mkdir("sub", 0700) == 0);
    savewd wd;
    wd.phase = wd_unsaved;
    CHILD_CHECK(savewd_chdir(&wd, "sub", 0, nullptr) == 0);
    CHILD_CHECK(wd.phase == wd_moved);
    int held = wd.val.held_fd;
    CHILD_CHECK(chmod((root_ + "/own").c_str(), 0) == 0);
    errno = 0;
    CHILD_CHECK(savewd_restore(&wd, 0) == -1 && errno == EACCES);
    CHILD_CHECK(wd.phase == wd_failed && wd.val.error_number == EACCES);
    CHILD_CHECK(!is_open(held));
    errno = 0;
    CHILD_CHECK(savewd_restore(&wd, 0) == -1 && errno == EACCES);
    // Changes still go ahead, without a way back.
    CHILD_CHECK(savewd_chdir(&wd, "/", 0, nullptr) == 0 && wd.phase == wd_failed);
    savewd_finish(&wd);
    CHILD_CHECK(wd.phase == wd_finished);
    return 0;
  });
  EXPECT_EQ(r.lines, std::vector<std::string>{});
  EXPECT_TRUE(WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0) << r.wait_status;
}

// A forked worker's exit status and terminating signal reach the parent; a
// saver in wd_forked forks again for the next change.
TEST_F(Savewd, ForkedWorkerStatusAndSignal) {
  child_result r = run_reporting_child([] {
    savewd wd;
    wd.phase = wd_forked;
    wd.val.child = -1;
    pid_t parent = getpid();
    int result = savewd_chdir(&wd, "a", 0, nullptr);
    if (result == 0) {
      CHILD_CHECK(getpid() != parent && wd.val.child == 0);
      savewd_restore(&wd, 7);
      child_failure(__LINE__, "restore returned in the worker");
    }
    CHILD_CHECK(result == -2 && wd.val.child > 0);
    CHILD_CHECK(!current_dir().ends_with("/a"));
    CHILD_CHECK(savewd_restore(&wd, 0) == 7);
    CHILD_CHECK(wd.phase == wd_forked && wd.val.child == -1);
    CHILD_CHECK(savewd_restore(&wd, 0) == 0);
    savewd_finish(&wd);
    CHILD_CHECK(wd.phase == wd_finished);

    wd.phase = wd_forked;
    wd.val.child = -1;
    if (savewd_chdir(&wd, "b", 0, nullptr) == 0) raise(SIGUSR1);
    savewd_restore(&wd, 0);  // dies of the worker's signal
    report("survived the worker's signal");
    return 0;
  });
  EXPECT_EQ(r.lines, std::vector<std::string>{});
  EXPECT_TRUE(WIFSIGNALED(r.wait_status) && WTERMSIG(r.wait_status) == SIGUSR1)
      << r.wait_status;
}

TEST_F(Savewd, ProtocolViolationsAssert) {
  savewd wd;
  wd.phase = wd_finished;
  EXPECT_DEATH(savewd_finish(&wd), "savewd_finish.*Assertion `0' failed");
  EXPECT_DEATH(savewd_restore(&wd, 0), "savewd_restore.*Assertion `0' failed");
  wd.phase = wd_forked;
  wd.val.child = 12345;
  EXPECT_DEATH(savewd_finish(&wd), "wd->val.child < 0");
  // A parent must not change directory itself, nor wait for a stranger.
  EXPECT_DEATH(savewd_chdir(&wd, "a", 0, nullptr), "savewd_chdir.*wd->val.child == 0");
  wd.val.child = getpid();
  EXPECT_DEATH(savewd_restore(&wd, 0), "savewd_restore.*errno");
  wd.phase = static_cast<savewd_phase>(9);
  EXPECT_DEATH(savewd_chdir(&wd, "a", 0, nullptr), "savewd_save.*Assertion `0' failed");
}

// Records, for each operand, which process handled it and where it was
// before and after changing into it; statuses come from the last letter.
int logging_action(char* operand, savewd* wd, void*) {
  std::string before = current_dir();
  int r = savewd_chdir(wd, operand, 0, nullptr);
  if (r == -2) return 0;  // the worker does it
  report(std::string(operand) + " pid=" + std::to_string(getpid()) + " r=" + std::to_string(r) +
         " phase=" + std::to_string(wd->phase) + " from=" + before + " to=" + current_dir());
  printf("did %s\n", operand);
  switch (operand[strlen(operand) - 1]) {
    case 'x': return 1;
    case 'b': return 3;
    default: return 0;
  }
}

TEST_F(Savewd, RunOperandsRestoresBeforeRelativeOperands) {
  ASSERT_EQ(mkdir("x", 0755), 0);
  std::string x = root_ + "/x";
  child_result r = run_reporting_child([&] {
    report(std::to_string(getpid()));
    std::vector<std::string> names = {"a", "b", x, "c", x};
    std::vector<char*> operands;
    for (std::string& n : names) operands.push_back(n.data());
    return savewd_run_operands(static_cast<int>(operands.size()), operands.data(),
                               logging_action, nullptr);
  });
  ASSERT_TRUE(WIFEXITED(r.wait_status));
  EXPECT_EQ(WEXITSTATUS(r.wait_status), 3);
  ASSERT_EQ(r.lines.size(), 6u);
  auto line = [&](const std::string& op, int phase, const std::string& from,
                  const std::string& to) {
    return op + " pid=" + r.lines[0] + " r=0 phase=" + std::to_string(phase) + " from=" + from +
           " to=" + to;
  };
  EXPECT_EQ(r.lines[1], line("a", wd_moved, root_, root_ + "/a"));
  EXPECT_EQ(r.lines[2], line("b", wd_moved, root_, root_ + "/b"));
  // No restore before an absolute operand.
  EXPECT_EQ(r.lines[3], line(x, wd_moved, root_ + "/b", x));
  // The last relative operand and the rest run finished, not undone.
  EXPECT_EQ(r.lines[4], line("c", wd_finished, root_, root_ + "/c"));
  EXPECT_EQ(r.lines[5], line(x, wd_finished, root_ + "/c", x));
}

TEST_F(Savewd, RunOperandsWithoutSaving) {
  std::string a = root_ + "/a";
  const std::vector<std::vector<std::string>> cases = {
      {a, a + "/../c", a},  // all absolute
      {"a", a + "/../c"},   // only the first relative
  };
  for (const auto& names_in : cases) {
    child_result r = run_reporting_child([&] {
      std::vector<std::string> names = names_in;
      std::vector<char*> operands;
      for (std::string& n : names) operands.push_back(n.data());
      return savewd_run_operands(static_cast<int>(operands.size()), operands.data(),
                                 logging_action, nullptr);
    });
    ASSERT_EQ(r.lines.size(), names_in.size());
    for (const std::string& l : r.lines) EXPECT_NE(l.find(" phase=5 "), std::string::npos) << l;
    EXPECT_TRUE(WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0);
  }
}

// In a starting directory that can be searched but not read, the operands
// up to each next relative one are handled in a forked worker; the parent
// itself never moves until the last relative operand.
TEST_F(Savewd, RunOperandsForksWhenStartCannotBeOpened) {
  ASSERT_EQ(mkdir("locked", 0755), 0);
  ASSERT_EQ(mkdir("locked/a", 0755), 0);
  ASSERT_EQ(mkdir("locked/b", 0755), 0);
  ASSERT_EQ(mkdir("locked/c", 0755), 0);
  ASSERT_EQ(mkdir("x", 0755), 0);
  ASSERT_EQ(chmod("locked", 0111), 0);
  std::string locked = root_ + "/locked";
  std::string x = root_ + "/x";
  std::string out = root_ + "/out";

  child_result r = run_reporting_child([&] {
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CHILD_CHECK(out_fd >= 0 && dup2(out_fd, STDOUT_FILENO) == STDOUT_FILENO);
    close(out_fd);
    become_nobody();
    CHILD_CHECK(chdir(locked.c_str()) == 0);
    CHILD_CHECK(open(".", O_RDONLY) == -1 && errno == EACCES);
    report("tester pid=" + std::to_string(getpid()));
    printf("start\n");
    std::vector<std::string> names = {"a", x, "b", "c"};
    std::vector<char*> operands;
    for (std::string& n : names) operands.push_back(n.data());
    int status = savewd_run_operands(4, operands.data(), logging_action, nullptr);
    report("after cwd=" + current_dir());
    return status;
  });
  ASSERT_TRUE(WIFEXITED(r.wait_status)) << r.wait_status;
  // The first worker's 1 and the second's 3 reach the parent.
  EXPECT_EQ(WEXITSTATUS(r.wait_status), 3);
  ASSERT_EQ(r.lines.size(), 6u) << testing::PrintToString(r.lines);
  std::string tester_pid = r.lines[0].substr(strlen("tester pid="));
  auto pid_of = [](const std::string& l) {
    size_t at = l.find(" pid=") + 5;
    return l.substr(at, l.find(' ', at) - at);
  };
  std::string worker1 = pid_of(r.lines[1]);
  std::string worker2 = pid_of(r.lines[3]);
  EXPECT_NE(worker1, tester_pid);
  EXPECT_NE(worker2, tester_pid);
  EXPECT_NE(worker1, worker2);
  std::string forked = std::to_string(wd_forked);
  EXPECT_EQ(r.lines[1],
            "a pid=" + worker1 + " r=0 phase=" + forked + " from=" + locked + " to=" + locked + "/a");
  EXPECT_EQ(r.lines[2], x + " pid=" + worker1 + " r=0 phase=" + forked + " from=" + locked +
                            "/a to=" + x);
  EXPECT_EQ(r.lines[3],
            "b pid=" + worker2 + " r=0 phase=" + forked + " from=" + locked + " to=" + locked + "/b");
  EXPECT_EQ(r.lines[4], "c pid=" + tester_pid + " r=0 phase=" + std::to_string(wd_finished) +
                            " from=" + locked + " to=" + locked + "/c");
  EXPECT_EQ(r.lines[5], "after cwd=" + locked + "/c");
  // Buffered output of the workers is neither lost nor written twice.
  EXPECT_EQ(read_file(out), "start\ndid a\ndid " + x + "\ndid b\ndid c\n");
}

}  // namespace
