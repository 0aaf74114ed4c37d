// Backup names in a scratch directory filled from the input, against a
// reference written from the naming rules. The input is a type byte, a
// flag byte (bit 0: rename the file too), then zero-byte separated
// pieces: the suffix, the file name, and names of entries to create
// beside it. A slash in a piece becomes an underscore, except trailing
// slashes of the file name.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup_name.h"
#include "fuzz_support.h"

namespace {

std::string scratch;
int scratch_fd = -1;

void empty_scratch() {
  int fd = openat(scratch_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // own read position
  DIR* dir = fdopendir(fd);
  FUZZ_CHECK(dir != nullptr);
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(dir);
  for (const std::string& name : names) FUZZ_CHECK(unlinkat(scratch_fd, name.c_str(), 0) == 0);
}

void remove_scratch() {
  empty_scratch();
  rmdir(scratch.c_str());
}

// NAME as an entry name: slashes replaced; null for names no entry can have.
bool entry_name(std::string* name) {
  for (char& c : *name)
    if (c == '/') c = '_';
  return !name->empty() && *name != "." && *name != ".." && name->size() <= 255;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number N of an entry COMPONENT.~N~, or empty.
std::string backup_number(const std::string& entry, const std::string& component) {
  if (entry.size() < component.size() + 4 || entry.compare(0, component.size(), component) != 0)
    return "";
  std::string rest = entry.substr(component.size());
  if (rest.compare(0, 2, ".~") != 0 || rest.back() != '~') return "";
  std::string digits = rest.substr(2, rest.size() - 3);
  if (digits.empty() || digits[0] == '0') return "";
  for (char c : digits)
    if (!is_digit(c)) return "";
  return digits;
}

bool number_less(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string increment(std::string n) {
  size_t i = n.size();
  while (i > 0 && n[i - 1] == '9') n[--i] = '0';
  if (i == 0) return "1" + n;
  n[i - 1]++;
  return n;
}

bool suffix_valid(const std::string& s) {
  if (s.empty() || s[0] == '/') return false;
  size_t slash = s.find('/');
  return slash == std::string::npos || s.find_first_not_of('/', slash) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (scratch_fd < 0) {
    scratch = make_scratch_dir("backup-name-fuzz");
    scratch_fd = open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(scratch_fd >= 0);
    atexit(remove_scratch);
  }
  byte_reader in{data, size};
  backup_type type = static_cast<backup_type>(1 + in.take() % 3);
  bool do_rename = in.take() & 1;
  std::vector<std::string> pieces = split_on_nul(in.data, in.size);
  if (pieces.size() < 2 || pieces.size() > 40) return 0;

  std::string suffix = pieces[0];
  set_backup_suffix(suffix.c_str());
  std::string effective_suffix = suffix_valid(suffix) ? suffix : "~";
  FUZZ_CHECK(backup_suffix == effective_suffix);
  // A suffix may end in a slash, which no rename of a file to it accepts.
  if (effective_suffix.back() == '/') do_rename = false;

  std::string file = pieces[1];
  size_t kept = file.find_last_not_of('/');
  if (kept == std::string::npos) return 0;
  std::string component = file.substr(0, kept + 1);
  std::string slashes = file.substr(kept + 1);
  if (!entry_name(&component)) return 0;
  file = component + slashes;
  if (do_rename && !slashes.empty()) return 0;  // a regular file takes no trailing slash

  std::string highest;
  for (size_t i = 2; i < pieces.size(); i++) {
    std::string name = pieces[i];
    if (!entry_name(&name) || name == component) continue;
    int fd = openat(scratch_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      FUZZ_CHECK(errno == EEXIST);
      continue;
    }
    close(fd);
    std::string n = backup_number(name, component);
    if (!n.empty() && number_less(highest, n)) highest = n;
  }
  if (do_rename) {
    int fd = openat(scratch_fd, component.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    close(fd);
  }

  // What the rules give.
  std::string expected;
  bool check_length;
  bool simple = type == simple_backups || (type == numbered_existing_backups && highest.empty());
  if (simple) {
    expected = component + effective_suffix;
    check_length = type != simple_backups;
  } else {
    std::string next = highest.empty() ? "1" : increment(highest);
    expected = component + ".~" + next + "~";
    check_length = highest.empty() || highest.find_first_not_of('9') == std::string::npos;
  }
  if (check_length) {
    size_t final_length = expected.size() - (expected.size() - expected.find_last_not_of('/') - 1);
    long name_max = fpathconf(scratch_fd, _PC_NAME_MAX);
    size_t limit = name_max < 0 ? 14 : static_cast<size_t>(name_max) - 1;
    if (final_length > 14 && final_length > limit)
      expected = component.substr(0, std::min(component.size(), limit - 1)) + "~";
  }

  errno = 0;
  char* name = make_backup_name(scratch_fd, file.c_str(), type, do_rename);
  if (!name && expected == component) {
    FUZZ_CHECK(errno == EEXIST);  // shortened to the file's own name: refused
  } else if (!name) {
    // Renaming fails only where a shortened name is taken already, or
    // where a simple name, which is never shortened, is too long.
    FUZZ_CHECK(do_rename);
    FUZZ_CHECK((errno == EEXIST && expected.back() == '~') ||
               (errno == ENAMETOOLONG && simple && expected.size() > 255));
  } else {
    FUZZ_CHECK(expected == name);
    if (do_rename) {
      struct stat st;
      FUZZ_CHECK(fstatat(scratch_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0);
      FUZZ_CHECK(fstatat(scratch_fd, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0);
    }
    free(name);
  }
  empty_scratch();
  return 0;
}
