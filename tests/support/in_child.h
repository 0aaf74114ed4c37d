// Running a piece of a test in a forked child, for checks that change
// process-wide state (descriptors, identity, mounts) the test process must
// keep.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Runs BODY in a child and returns its exit status (BODY's result), or -1
// when the child did not exit normally.
template <typename Body>
int run_in_child(Body body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(body());
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

namespace in_child_detail {

inline bool write_whole(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

inline bool& in_own_user_namespace() {
  static bool entered = false;
  return entered;
}

}  // namespace in_child_detail

// In a forked child of an ordinary user: moves into a user namespace of its
// own in which its user and group stay what they were, so that it may make
// mounts of its own. False when the system does not allow it.
inline bool enter_own_user_namespace() {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER) != 0) return false;
  using in_child_detail::write_whole;
  if (!write_whole("/proc/self/setgroups", "deny") ||
      !write_whole("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !write_whole("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
    return false;
  in_child_detail::in_own_user_namespace() = true;
  return true;
}

// Gives up the capabilities that entering the namespace gave, once its
// mounts are made: the work that follows is the ordinary user's again.
// Nothing to do (true) outside such a namespace.
inline bool drop_namespace_capabilities() {
  if (!in_child_detail::in_own_user_namespace()) return true;
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
  memset(data, 0, sizeof data);
  return syscall(SYS_capset, &header, data) == 0;
}
