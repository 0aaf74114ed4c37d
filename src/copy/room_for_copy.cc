#include "room_for_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "copy_job.h"
#include "diagnostics.h"
#include "fd_safety.h"
#include "gettext.h"
#include "own_entries.h"

namespace {

// What the last look at a destination's file system found free, less what
// this process has written there since: a file system with room to spare
// is not asked again for every file.
struct room_estimate {
  bool known;
  dev_t dev;
  unsigned long long free_bytes;
};
room_estimate room;
constexpr unsigned long long room_to_spare = 256ull << 20;

// Room for the file system's own blocks of a new file of SIZE bytes.
unsigned long long room_needed(off_t size, unsigned long long block) {
  unsigned long long need = static_cast<unsigned long long>(size);
  return need + need / 64 + 16 * block;
}

// File systems whose files never share blocks with each other.
bool shares_no_blocks(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  // The magic numbers are 32 bits; f_type is a signed word, of 32 bits on
  // some systems.
  switch (static_cast<uint32_t>(fs.f_type)) {
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case MSDOS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// The bytes of the file open at FD that no other file shares, by its
// extent map; false where the file system has none to give.
bool unshared_bytes(int fd, unsigned long long& bytes) {
  constexpr unsigned batch = 64;
  alignas(fiemap) char buffer[sizeof(fiemap) + batch * sizeof(fiemap_extent)];
  fiemap* map = reinterpret_cast<fiemap*>(buffer);
  bytes = 0;
  unsigned long long start = 0;
  for (;;) {
    *map = {};
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = batch;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) return false;
    if (map->fm_mapped_extents == 0) return true;
    for (unsigned i = 0; i < map->fm_mapped_extents; i++) {
      const fiemap_extent& e = map->fm_extents[i];
      if (!(e.fe_flags & (FIEMAP_EXTENT_SHARED | FIEMAP_EXTENT_DATA_INLINE))) bytes += e.fe_length;
      if (e.fe_flags & FIEMAP_EXTENT_LAST) return true;
      start = e.fe_logical + e.fe_length;
    }
  }
}

// What removing the old file would free: its blocks where it has no other
// link and shares none of them; where unsure, nothing.
unsigned long long freed_by_removal(const new_file& f) {
  const struct stat& old = f.old_status;
  if (old.st_nlink != 1 || !S_ISREG(old.st_mode)) return 0;
  unsigned long long blocks = static_cast<unsigned long long>(old.st_blocks) * 512;
  if (shares_no_blocks(f.fd)) return blocks;
  int fd = open_at_above_stdio(f.dir_fd, f.dst_relname,
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat now;
  unsigned long long bytes = 0;
  if (fstat(fd, &now) != 0 || !same_identity(now, old) || !unshared_bytes(fd, bytes)) bytes = 0;
  close(fd);
  return bytes < blocks ? bytes : blocks;
}

}  // namespace

bool may_remove_first(const new_file& f) {
  return f.replaces && f.backup == no_backups && !S_ISDIR(f.old_status.st_mode);
}

bool room_only_without_old(const new_file& f, off_t size) {
  if (room.known && room.dev == f.old_status.st_dev &&
      room.free_bytes >= room_needed(size, 4096) + room_to_spare) {
    room.free_bytes -= room_needed(size, 4096);
    return false;
  }
  struct statvfs vfs;
  if (fstatvfs(f.fd, &vfs) != 0) return false;
  unsigned long long block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  unsigned long long free_blocks = f.x->can_chown_any ? vfs.f_bfree : vfs.f_bavail;
  unsigned long long free_bytes = free_blocks * block;
  unsigned long long need = room_needed(size, block);
  room = {true, f.old_status.st_dev, need <= free_bytes ? free_bytes - need : 0};
  if (need <= free_bytes) return false;
  return need <= free_bytes + freed_by_removal(f);
}

bool remove_old_first(new_file& f) {
  struct stat now;
  if (fstatat(f.dir_fd, f.dst_relname, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      report_file_error(_("cannot remove %s"), f.dst_name, errno);
      return false;
    }
  } else if (!same_identity(now, f.old_status)) {
    return true;  // not the file looked at: it stays, and the copy may still fit
  } else {
    taken_over marked;
    if (S_ISREG(now.st_mode)) marked = mark_if_unfinished(f.dir_fd, f.dst_relname);
    int r = unlinkat(f.dir_fd, f.dst_relname, 0);
    end_mark(marked, r == 0);
    if (r != 0 && errno != ENOENT) {
      report_file_error(_("cannot remove %s"), f.dst_name, errno);
      return false;
    }
  }
  f.replaces = false;
  f.removed_first = true;
  return true;
}
