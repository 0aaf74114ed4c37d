#include "backup_name.h"

#include <assert.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "fd_safety.h"
#include "file_name.h"
#include "memory.h"
#include "rename_at.h"

const char* backup_suffix = nullptr;

namespace {

// Names up to this length are valid on every file system.
constexpr size_t short_name_max = 14;

const char* valid_suffix(const char* suffix) {
  return suffix != nullptr && *suffix != '\0' && final_component(suffix) == suffix
             ? suffix
             : "~";
}

// The directory stream of one call; closing keeps errno.
struct scan_dir {
  DIR* dir = nullptr;
  int fd = -1;
  scan_dir() = default;
  scan_dir(const scan_dir&) = delete;
  scan_dir& operator=(const scan_dir&) = delete;
  ~scan_dir() {
    if (dir != nullptr) {
      int saved = errno;
      closedir(dir);
      errno = saved;
    }
  }
};

// The work buffer; released unless handed to the caller.
struct name_buffer {
  char* data = nullptr;
  size_t size = 0;
  name_buffer() = default;
  name_buffer(const name_buffer&) = delete;
  name_buffer& operator=(const name_buffer&) = delete;
  ~name_buffer() { free(data); }
  char* release() { return std::exchange(data, nullptr); }
  bool reserve(size_t needed) {
    if (needed <= size) return true;
    size_t grown = needed + needed / 2;
    if (grown < needed) grown = needed;
    char* p = static_cast<char*>(realloc(data, grown));
    if (p == nullptr) return false;
    data = p;
    size = grown;
    return true;
  }
};

enum class scan_result { none, higher, longer, out_of_memory };

bool is_digit(char c) { return '0' <= c && c <= '9'; }

// Scans DIR for BASE.~N~ and leaves ".~M~" at NAME_END in BUF, M being one
// more than the highest N, or 1 when none counts. "longer" means the highest
// N was all nines, so the new name is longer than every existing one.
scan_result scan_numbered(DIR* dir, const char* base, size_t base_length,
                          name_buffer& buf, size_t name_end) {
  size_t number_at = name_end + 2;
  size_t best_digits = 0;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    size_t length = strlen(name);
    if (length < base_length + 4 || memcmp(name, base, base_length) != 0 ||
        name[base_length] != '.' || name[base_length + 1] != '~')
      continue;
    const char* digits = name + base_length + 2;
    if (*digits < '1' || *digits > '9') continue;
    size_t count = 1;
    while (is_digit(digits[count])) count++;
    if (digits[count] != '~' || digits[count + 1] != '\0') continue;
    // No leading zeros: more digits is a higher number.
    if (count < best_digits ||
        (count == best_digits && memcmp(digits, buf.data + number_at, count) <= 0))
      continue;
    // Room for a carry digit, the closing "~" and the terminator.
    if (!buf.reserve(number_at + count + 3)) return scan_result::out_of_memory;
    memcpy(buf.data + number_at, digits, count);
    best_digits = count;
  }
  if (best_digits == 0) return scan_result::none;

  char* number = buf.data + number_at;
  size_t i = best_digits;
  while (i > 0 && number[i - 1] == '9') number[--i] = '0';
  bool longer = i == 0;
  if (longer) {
    number[0] = '1';
    number[best_digits++] = '0';
  } else {
    number[i - 1]++;
  }
  number[best_digits] = '~';
  number[best_digits + 1] = '\0';
  return longer ? scan_result::longer : scan_result::higher;
}

// The longest final component allowed in the directory of FILE (BASE_OFFSET
// bytes of directory part), or of the scanned directory when SCAN is open.
size_t name_limit(const scan_dir& scan, int dir_fd, const char* file, size_t base_offset) {
  errno = 0;
  long max = -1;
  if (scan.dir != nullptr) {
    max = fpathconf(scan.fd, _PC_NAME_MAX);
  } else {
    char* dir_name = static_cast<char*>(malloc(base_offset + 2));
    if (dir_name != nullptr) {
      memcpy(dir_name, file, base_offset);
      strcpy(dir_name + base_offset, ".");
      int fd = open_at_above_stdio(dir_fd, dir_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
      free(dir_name);
      if (fd >= 0) {
        max = fpathconf(fd, _PC_NAME_MAX);
        int saved = errno;
        close(fd);
        errno = saved;
      }
    } else {
      errno = ENOMEM;
    }
  }
  // One below the reported maximum. A file system without a maximum, or one
  // that cannot be asked, gets the length every file system allows.
  if (max >= 0) return static_cast<size_t>(std::max(max - 1, 2L));
  return short_name_max;
}

}  // namespace

void set_backup_suffix(const char* suffix) {
  backup_suffix = valid_suffix(suffix != nullptr ? suffix : getenv("SIMPLE_BACKUP_SUFFIX"));
}

const char* backup_suffix_in_force() {
  if (backup_suffix == nullptr) set_backup_suffix(nullptr);
  return backup_suffix;
}

namespace {

// FROM is the name renamed (FILE itself, or a name beside it).
char* backup_worker(int dir_fd, const char* file, const char* from, backup_type type,
                    bool do_rename) {
  assert(type == simple_backups || type == numbered_existing_backups ||
         type == numbered_backups);
  const char* base = final_component(file);
  size_t base_offset = static_cast<size_t>(base - file);
  size_t base_length = final_component_length(base);
  size_t name_end = base_offset + base_length;

  const char* suffix = backup_suffix_in_force();
  size_t suffix_size = strlen(suffix) + 1;

  name_buffer buf;
  if (!buf.reserve(name_end + std::max(suffix_size, size_t{9}) + 1)) {
    errno = ENOMEM;
    return nullptr;
  }

  scan_dir scan;
  bool scan_tried = false;
  bool simple = type == simple_backups;
  bool may_retry = true;
  size_t limit = 0;  // 0: not asked yet
  bool shortened = false;
  name_buffer refused;  // the name an earlier attempt found taken

  for (;;) {
    memcpy(buf.data, file, name_end);
    bool check_length = false;
    if (simple) {
      strcpy(buf.data + name_end, suffix);
    } else {
      if (!scan_tried) {
        scan_tried = true;
        strcpy(buf.data + base_offset, ".");
        scan.dir = directory_stream_at(dir_fd, buf.data, 0, &scan.fd);
        if (scan.dir == nullptr && errno == ENOMEM) return nullptr;
        memcpy(buf.data, file, name_end);
      } else if (scan.dir != nullptr) {
        rewinddir(scan.dir);
      }
      strcpy(buf.data + name_end, ".~1~");
      scan_result found = scan_result::none;
      if (scan.dir != nullptr) {
        found = scan_numbered(scan.dir, base, base_length, buf, name_end);
        if (found == scan_result::out_of_memory) {
          errno = ENOMEM;
          return nullptr;
        }
      }
      if (found == scan_result::none && type == numbered_existing_backups) {
        simple = true;
        strcpy(buf.data + name_end, suffix);
      }
      // A name as long as the new one exists already unless the number grew
      // a digit or this is the first backup.
      check_length = found != scan_result::higher;
    }

    if (check_length) {
      char* component = buf.data + base_offset;
      size_t length = final_component_length(component);
      if (length > short_name_max) {
        if (limit == 0) limit = name_limit(scan, dir_fd, file, base_offset);
        if (length > limit) {
          size_t keep = std::min(base_length, limit - 1);
          component[keep] = '~';
          component[keep + 1] = '\0';
          may_retry = false;
          shortened = true;
        }
      }
    }

    // A shortened name can be the file's own; renaming the file onto itself
    // would keep no backup at all, and naming it would promise one.
    if (shortened && strlen(buf.data + base_offset) == base_length &&
        memcmp(buf.data + base_offset, base, base_length) == 0) {
      errno = EEXIST;
      return nullptr;
    }
    if (!do_rename) return buf.release();

    // The scan does not see what holds the refused name (a case-insensitive
    // directory, say): the same name would be refused for ever.
    if (refused.data != nullptr && strcmp(refused.data, buf.data) == 0) {
      errno = EEXIST;
      return nullptr;
    }

    unsigned int flags = simple ? 0 : RENAME_NOREPLACE;
    int result = scan.dir != nullptr
                     ? rename_at_with_flags(scan.fd, final_component(from), scan.fd,
                                            buf.data + base_offset, flags)
                     : rename_at_with_flags(dir_fd, from, dir_fd, buf.data, flags);
    if (result == 0) return buf.release();
    // Another process took the number since the scan: scan again. Without a
    // directory to scan, or with a fixed name, the same name would come back.
    if (errno != EEXIST || !may_retry || simple || scan.dir == nullptr) return nullptr;
    size_t size = strlen(buf.data) + 1;
    if (!refused.reserve(size)) {
      errno = ENOMEM;
      return nullptr;
    }
    memcpy(refused.data, buf.data, size);
  }
}

}  // namespace

char* make_backup_name(int dir_fd, const char* file, backup_type type, bool do_rename) {
  return backup_worker(dir_fd, file, file, type, do_rename);
}

char* rename_to_backup(int dir_fd, const char* file, backup_type type) {
  return backup_worker(dir_fd, file, file, type, true);
}

char* rename_to_backup_from(int dir_fd, const char* file, const char* from, backup_type type) {
  return backup_worker(dir_fd, file, from, type, true);
}

char* backup_name_or_die(int dir_fd, const char* file, backup_type type) {
  char* name = make_backup_name(dir_fd, file, type, false);
  if (name == nullptr && errno == ENOMEM) die_out_of_memory();
  return name;
}
