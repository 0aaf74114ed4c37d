/*
 * Makes a uniquely named directory with mkdtemp, writes files into it and deletes the whole tree
 * in the destructor; read_file returns a file's bytes. Setup and open errors throw, while errors
 * during removal are ignored.
 */
#include "temp_dir.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

temp_dir::temp_dir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tessaly-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Readable and searchable by the unprivileged user of some tests.
  chmod(tmpl.c_str(), 0755);
  path_ = tmpl;
}

temp_dir::~temp_dir() {
  // Make everything removable again, then remove it depth first.
  nftw(path_.c_str(),
       [](const char* p, const struct stat* st, int type, FTW*) {
         if (type == FTW_D || type == FTW_DP) chmod(p, (st->st_mode & 07777) | 0700);
         return 0;
       },
       16, FTW_PHYS);
  // FTW_DEPTH hands over a directory after its contents, when remove can succeed, and FTW_PHYS
  // removes a symbolic link itself rather than following it.
  nftw(path_.c_str(),
       [](const char* p, const struct stat*, int, FTW*) { return remove(p) == 0 ? 0 : 0; },
       16, FTW_DEPTH | FTW_PHYS);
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
