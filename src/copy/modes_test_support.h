// Shared pieces of the engine's mode tests: running a piece of engine work
// in a child with chosen standard input and captured output, and building
// and describing small file trees.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_name.h"
#include "run_program.h"
#include "temp_dir.h"

struct captured {
  int status = -1;  // the body's result: 0 true, 1 false; -1 killed
  std::string out;
  std::string err;
};

// Runs BODY in a child whose standard input holds INPUT (through a pipe)
// and whose standard output and error are captured; as uid 65534 when
// AS_NOBODY. The program name in diagnostics is "engine".
template <typename Body>
captured run_captured(Body body, const std::string& input = "",
                      bool as_nobody = false) {
  captured result;
  char out_name[] = "/tmp/modes-out-XXXXXX";
  char err_name[] = "/tmp/modes-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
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
    if (as_nobody) become_nobody();
    bool ok = body();
    fflush(stdout);
    fflush(stderr);
    _exit(ok ? 0 : 1);
  }
  close(in_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  result.out = read_file(out_name);
  result.err = read_file(err_name);
  close(out_fd);
  close(err_fd);
  unlink(out_name);
  unlink(err_name);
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
