// For the engine's tests: small file systems of a chosen type mounted in a
// temporary directory, and the system's tools run for their output.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"

// Runs ARGV (looked up in PATH) and returns its exit status, or -1; its
// standard output goes to *OUT when given, else with standard error to
// /dev/null.
inline int run_tool(const std::vector<std::string>& argv, std::string* out = nullptr) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(out != nullptr ? pipe_fds[1] : null_fd, 1);
    dup2(null_fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0)
    if (out != nullptr) out->append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A file system of TYPE mounted for the lifetime of the object: "tmpfs", or
// an image of a disk file system ("ext4", "btrfs", "xfs", "vfat") made with
// its mkfs tool and mounted through a loop device. OPTIONS go to mount -o.
class scratch_fs {
 public:
  explicit scratch_fs(const std::string& type, const std::string& options = "")
      : dir_(base_ / "mnt") {
    // An ordinary user may not mount, whatever the machine allows root.
    if (geteuid() != 0) {
      why_not_ = "needs root to mount " + type;
      return;
    }
    if (mkdir(dir_.c_str(), 0755) != 0) {
      why_not_ = "cannot make a mount point";
      return;
    }
    std::string opts = options;
    std::vector<std::string> mount_cmd = {"mount", "-t", type};
    if (type != "tmpfs") {
      const std::string image = base_ / "image";
      const char* size = type == "xfs" ? "320M" : type == "btrfs" ? "256M" : "64M";
      if (run_tool({"truncate", "-s", size, image}) != 0) {
        why_not_ = "cannot make an image file";
        return;
      }
      std::vector<std::string> mkfs = {"mkfs." + type};
      if (type == "ext4") mkfs.insert(mkfs.end(), {"-q", "-F"});
      if (type == "btrfs" || type == "xfs") mkfs.insert(mkfs.end(), {"-q", "-f"});
      mkfs.push_back(image);
      if (run_tool(mkfs) != 0) {
        why_not_ = "mkfs." + type + " is missing or failed";
        return;
      }
      opts = opts.empty() ? "loop" : "loop," + opts;
      mount_cmd.push_back(image);
    } else {
      if (opts.find("size=") == std::string::npos)
        opts = opts.empty() ? "size=64m" : "size=64m," + opts;
      mount_cmd.push_back("tmpfs");
    }
    mount_cmd.insert(mount_cmd.end(), {"-o", opts, dir_});
    if (run_tool(mount_cmd) != 0) {
      why_not_ = "this machine refuses to mount " + type + " (mount -o " + opts + ")";
      return;
    }
    mounted_ = true;
  }
  ~scratch_fs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  scratch_fs(const scratch_fs&) = delete;
  scratch_fs& operator=(const scratch_fs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return dir_; }
  std::string operator/(const std::string& name) const { return dir_ + "/" + name; }

 private:
  temp_dir base_;
  std::string dir_;
  std::string why_not_;
  bool mounted_ = false;
};
