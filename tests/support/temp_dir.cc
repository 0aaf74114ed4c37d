#include "temp_dir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace {

// Removes NAME, relative to DIR, with everything below it; false when
// something stays. A directory first gets back its owner's read, write and
// search permission, which a test may have taken away: without them its
// owner, unless privileged, can neither list nor empty it.
bool remove_tree_at(int dir, const char* name) {
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(dir, name, 0) == 0 || errno == ENOENT;
  if ((st.st_mode & S_IRWXU) != S_IRWXU &&
      fchmodat(dir, name, (st.st_mode & 07777) | S_IRWXU, 0) != 0)
    return false;
  int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* stream = fd >= 0 ? fdopendir(fd) : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  std::vector<std::string> entries;
  while (const dirent* e = readdir(stream))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) entries.push_back(e->d_name);
  for (const std::string& entry : entries) remove_tree_at(fd, entry.c_str());
  closedir(stream);
  return unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

std::string temporary_files_dir() {
  const char* base = getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

temp_dir::temp_dir() {
  std::string tmpl = temporary_files_dir() + "/tessaly-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Readable and searchable by the unprivileged user of some tests.
  chmod(tmpl.c_str(), 0755);
  path_ = tmpl;
}

temp_dir::~temp_dir() {
  if (!remove_tree_at(AT_FDCWD, path_.c_str()))
    fprintf(stderr, "temp_dir: cannot remove %s: %s\n", path_.c_str(), strerror(errno));
}

std::string temp_dir::write(const std::string& name, const std::string& content) const {
  std::string p = *this / name;
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + p);
  // The :: reaches the system call, which the member's own name hides here.
  if (!content.empty() && ::write(fd, content.data(), content.size()) != (ssize_t)content.size())
    throw std::runtime_error("cannot write " + p);
  close(fd);
  return p;
}

std::string read_file(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, n);
  close(fd);
  return out;
}
