// Shared pieces of the engine's mode tests: running a piece of engine work
// in a child with chosen standard input and captured output, and building
// and describing small file trees.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "copied_files.h"
#include "copy_job.h"
#include "copy_options.h"
#include "copy_path.h"
#include "in_child.h"
#include "program_name.h"
#include "run_program.h"
#include "temp_dir.h"

// Works in DIR for the lifetime of the object, then goes back.
class in_directory {
 public:
  explicit in_directory(const std::string& dir) : previous_(open(".", O_PATH | O_DIRECTORY)) {
    if (chdir(dir.c_str()) != 0) abort();
  }
  ~in_directory() {
    if (previous_ >= 0 && fchdir(previous_) == 0) close(previous_);
  }
  in_directory(const in_directory&) = delete;
  in_directory& operator=(const in_directory&) = delete;

 private:
  int previous_;
};

struct captured {
  int status = -1;  // the body's result: 0 true, 1 false (or its int); -1 killed
  std::string out;
  std::string err;
};

// Runs BODY in a child whose standard input holds INPUT (through a pipe)
// and whose standard output and error are captured; without privileges
// (see become_nobody) when AS_NOBODY. The program name in diagnostics is
// "engine"; the copied-file memory exists, as the engine's users create it.
template <typename Body>
captured run_captured(Body body, const std::string& input = "",
                      bool as_nobody = false) {
  captured result;
  std::string out_name = temporary_files_dir() + "/tessaly-out-XXXXXX";
  std::string err_name = temporary_files_dir() + "/tessaly-err-XXXXXX";
  int out_fd = mkstemp(out_name.data());
  int err_fd = mkstemp(err_name.data());
  int in_pipe[2];
  if (out_fd < 0 || err_fd < 0 || pipe(in_pipe) != 0) return result;
  // Small inputs fit the pipe's buffer; the child sees end of input after.
  if (write(in_pipe[1], input.data(), input.size()) != (ssize_t) input.size())
    return result;
  close(in_pipe[1]);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    init_program_name("engine");
    copied_files_init();
    if (as_nobody) become_nobody();
    int code;
    if constexpr (std::is_same_v<decltype(body()), bool>)
      code = body() ? 0 : 1;
    else
      code = body();
    fflush(stdout);
    fflush(stderr);
    _exit(code);
  }
  close(in_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  result.out = read_file(out_name);
  result.err = read_file(err_name);
  close(out_fd);
  close(err_fd);
  unlink(out_name.c_str());
  unlink(err_name.c_str());
  return result;
}

// One line per entry under ROOT, sorted by path: "path kind mode", then
// " -> target" for a symbolic link, " = content" for a regular file, and
// " #N" where N numbers the distinct inodes of regular files that have
// more than one name (so hard links show the same number).
inline std::vector<std::string> describe_tree(const std::string& root) {
  struct entry {
    std::string line;
    ino_t inode;
    bool linked;
  };
  std::vector<entry> entries;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    std::string rel = pending.back();
    pending.pop_back();
    DIR* d = opendir((root + rel).c_str());
    if (d == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::string path = rel + "/" + n;
      struct stat st;
      if (lstat((root + path).c_str(), &st) != 0) continue;
      char mode[8];
      snprintf(mode, sizeof mode, "%04o", (unsigned) (st.st_mode & 07777));
      std::string line = path.substr(1) + " ";
      switch (st.st_mode & S_IFMT) {
        case S_IFDIR:
          line += "dir ";
          pending.push_back(path);
          break;
        case S_IFREG: line += "file "; break;
        case S_IFLNK: line += "link "; break;
        case S_IFIFO: line += "fifo "; break;
        case S_IFSOCK: line += "socket "; break;
        case S_IFCHR: line += "char "; break;
        case S_IFBLK: line += "block "; break;
        default: line += "other "; break;
      }
      if (S_ISLNK(st.st_mode)) {
        char target[4096];
        ssize_t k = readlink((root + path).c_str(), target, sizeof target);
        line += "-> " + std::string(target, k > 0 ? k : 0);
      } else {
        line += mode;
      }
      if (S_ISREG(st.st_mode)) line += " = " + read_file(root + path);
      entries.push_back({line, st.st_ino, S_ISREG(st.st_mode) && st.st_nlink > 1});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const entry& a, const entry& b) { return a.line < b.line; });
  std::vector<std::string> lines;
  std::vector<ino_t> numbered;
  for (const entry& e : entries) {
    std::string line = e.line;
    if (e.linked) {
      auto it = std::find(numbered.begin(), numbered.end(), e.inode);
      if (it == numbered.end()) it = numbered.insert(numbered.end(), e.inode);
      line += " #" + std::to_string(it - numbered.begin() + 1);
    }
    lines.push_back(line);
  }
  return lines;
}

// A record for copying trees as they are: nothing followed, special files
// made anew, no questions; each test sets the fields of its mode.
inline copy_options tree_record() {
  copy_options x;
  copy_options_init(&x);
  x.follow_links = follow_never;
  x.overwrite_policy = overwrite_default;
  x.sparse_mode = SPARSE_AUTO;
  x.reflink_mode = REFLINK_AUTO;
  x.copy_data = true;
  return x;
}

// One copy_path call relative to the current directory.
inline bool copy_names(const copy_options& x, const std::string& src,
                       const std::string& dst, bool* into_self = nullptr,
                       bool* renamed = nullptr) {
  return copy_path({.src_name = src.c_str(), .dst_name = dst.c_str(),
                    .dst_relname = dst.c_str(), .x = &x, .copy_into_self = into_self,
                    .rename_succeeded = renamed});
}

inline void make_file(const std::string& path, const std::string& content,
                      mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    if (write(fd, content.data(), content.size()) < 0) {}
    close(fd);
  }
  chmod(path.c_str(), mode);
}

// A socket file at PATH (the socket itself is closed again).
inline bool make_socket(const std::string& path, mode_t mode) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return ok && chmod(path.c_str(), mode) == 0;
}

// ROOT/d: nested directories (one without owner write), a file, a link, a
// FIFO, a socket and (as root) a character device.
inline void make_sample_tree(const std::string& root) {
  std::string d = root + "/d";
  mkdir(d.c_str(), 0755);
  make_file(d + "/a", "A", 0644);
  if (symlink("a", (d + "/l").c_str()) != 0) {}
  mkdir((d + "/sub").c_str(), 0750);
  make_file(d + "/sub/b", "B", 0600);
  mkdir((d + "/sub/ro").c_str(), 0700);
  make_file(d + "/sub/ro/c", "C", 0444);
  chmod((d + "/sub/ro").c_str(), 0555);
  mkdir((d + "/open").c_str(), 0777);
  chmod((d + "/open").c_str(), 0777);
  mkfifo((d + "/fifo").c_str(), 0640);
  chmod((d + "/fifo").c_str(), 0640);
  make_socket(d + "/sock", 0755);
  if (geteuid() == 0 && mknod((d + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    chmod((d + "/null").c_str(), 0666);
}

// LINES with the line starting with PREFIX replaced by REPLACEMENT.
inline std::vector<std::string> with_line(std::vector<std::string> lines,
                                          const std::string& prefix,
                                          const std::string& replacement) {
  for (std::string& line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0) line = replacement;
  return lines;
}

// Exit status of a child that could not set up its file system.
inline constexpr int cannot_mount = 77;

// In a child: from now on a private mount namespace, so that mounts made
// here vanish with the child; an ordinary user's child takes a user
// namespace for it. False when the system refuses.
inline bool private_mounts() {
  if (geteuid() != 0 && !enter_own_user_namespace()) return false;
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a child with private mounts: a small tmpfs on DIR. The capabilities of
// an ordinary user's namespace end here.
inline bool mount_tmpfs(const std::string& dir) {
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16m") == 0 &&
         drop_namespace_capabilities();
}
