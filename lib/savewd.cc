#include "savewd.h"

#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "exit_status.h"
#include "fd_safety.h"

namespace {

void close_keeping_errno(int fd) {
  int saved_errno = errno;
  close(fd);
  errno = saved_errno;
}

// Forks the process that does the directory changes; true in the parent.
bool fork_worker(savewd* wd) {
  // Buffered output would otherwise be written by both processes.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    wd->phase = wd_failed;
    wd->val.error_number = errno;
    return false;
  }
  wd->val.child = pid;
  return pid != 0;
}

// Saves the working directory if not done yet; true when this process is a
// parent that must leave the work to its child and wait.
bool savewd_save(savewd* wd) {
  switch (wd->phase) {
    case wd_unsaved: {
      int fd = open_above_stdio(".", O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        wd->phase = wd_held;
        wd->val.held_fd = fd;
        return false;
      }
      if (errno != EACCES && errno != ESTALE) {
        wd->phase = wd_failed;
        wd->val.error_number = errno;
        return false;
      }
      wd->phase = wd_forked;
      wd->val.child = -1;
      return fork_worker(wd);
    }
    case wd_forked:
      return wd->val.child < 0 ? fork_worker(wd) : false;
    case wd_held:
    case wd_moved:
    case wd_failed:
    case wd_finished:
      return false;
  }
  assert(0);
}

}  // namespace

int savewd_chdir(savewd* wd, const char* dir, int options, int open_result[2]) {
  int fd = -1;
  int result = 0;

  if (open_result || (options & wd_no_follow)) {
    // Close-on-exec keeps it out of the programs this process may start.
    fd = open_above_stdio(dir, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC |
                                   ((options & wd_no_follow) ? O_NOFOLLOW : 0));
    if (open_result) {
      open_result[0] = fd;
      open_result[1] = errno;
    }
    // A directory that only lacks read permission may still be entered.
    if (fd < 0 && errno != EACCES) result = -1;
  }

  if (result == 0 && !(fd >= 0 && (options & wd_skip_if_opened))) {
    if (savewd_save(wd)) {
      result = -2;
    } else {
      result = fd >= 0 ? fchdir(fd) : chdir(dir);
      if (result == 0) {
        switch (wd->phase) {
          case wd_held:
            wd->phase = wd_moved;
            break;
          case wd_moved:
          case wd_failed:
          case wd_finished:
            break;
          case wd_forked:
            assert(wd->val.child == 0);
            break;
          default:
            assert(0);
        }
      }
    }
  }

  if (fd >= 0 && (!open_result || result == -2)) {
    close_keeping_errno(fd);
    // The caller does not own it after all.
    if (open_result) open_result[0] = -1;
  }
  return result;
}

int savewd_restore(savewd* wd, int status) {
  switch (wd->phase) {
    case wd_unsaved:
    case wd_held:
      return 0;

    case wd_moved:
      if (fchdir(wd->val.held_fd) == 0) {
        wd->phase = wd_held;
        return 0;
      } else {
        int error = errno;
        close(wd->val.held_fd);
        wd->phase = wd_failed;
        wd->val.error_number = error;
        errno = error;
        return -1;
      }

    case wd_forked: {
      if (wd->val.child == 0) {
        // The child is done. Its output is flushed here, as _exit would drop
        // it; the parent's at-exit processing must not run twice.
        if (fflush(nullptr) != 0 && status == 0) status = failure_exit_status;
        _exit(status);
      }
      if (wd->val.child < 0) return 0;
      int child_status;
      while (waitpid(wd->val.child, &child_status, 0) < 0) assert(errno == EINTR);
      wd->val.child = -1;
      if (WIFSIGNALED(child_status)) raise(WTERMSIG(child_status));
      return WEXITSTATUS(child_status);
    }

    case wd_failed:
      errno = wd->val.error_number;
      return -1;

    case wd_finished:
      break;
  }
  assert(0);
}

void savewd_finish(savewd* wd) {
  switch (wd->phase) {
    case wd_held:
    case wd_moved:
      close(wd->val.held_fd);
      break;
    case wd_unsaved:
    case wd_failed:
      break;
    case wd_forked:
      assert(wd->val.child < 0);
      break;
    default:
      assert(0);
  }
  wd->phase = wd_finished;
}

int savewd_run_operands(int n, char** operands, savewd_action action, void* argument) {
  savewd wd;
  wd.phase = wd_unsaved;
  int status = 0;

  int last_relative = -1;
  for (int i = 0; i < n; i++)
    if (operands[i][0] != '/') last_relative = i;

  // Only relative operands after the first need the way back.
  for (int i = 0; i < last_relative; i++) {
    // A waiting parent leaves the operand to its child.
    if (!(wd.phase == wd_forked && wd.val.child > 0))
      status = std::max(status, action(operands[i], &wd, argument));
    if (operands[i + 1][0] != '/') status = std::max(status, savewd_restore(&wd, status));
  }
  savewd_finish(&wd);

  for (int i = std::max(last_relative, 0); i < n; i++)
    status = std::max(status, action(operands[i], &wd, argument));
  return status;
}
