#include "data_movement.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/falloc.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>

#include "diagnostics.h"
#include "gettext.h"
#include "memory.h"
#include "quote.h"
#include "safe_io.h"

transfer_state offload_status;
transfer_state clone_status;
sparse_scan sparse_scan_status;

namespace {

// How the source's holes are found.
enum scan_kind {
  scan_plain = 1,    // read everything
  scan_zeros = 2,    // read everything; the system cannot report holes
  scan_extents = 3,  // the system reports data and hole extents
};

// What the extent copy does with the gaps between data extents.
enum hole_mode {
  holes_as_zeros = 1,      // write zero bytes
  holes_by_seeking = 2,    // seek past them
  holes_by_punching = 3,   // seek and release space; zero runs become holes
};

constexpr uint64_t default_unit = 131072;
constexpr uint64_t max_signed = INT64_MAX;
// The most one call can be asked to move: its count is a size_t and its
// result an ssize_t, 32 bits on some architectures. A longer request is
// cut to this, never wrapped.
constexpr uint64_t max_request = SSIZE_MAX;
constexpr uint64_t max_offload_request =
    std::min((UINT64_C(1) << 63) - (UINT64_C(1) << 30), max_request);

// Zero bytes for write_zero_bytes: allocated once; the small static area
// stands in when the allocation fails.
const char* zero_buffer;
size_t zero_buffer_size;
char fallback_zeros[1024];

// One transfer between two open files, and how it treats zero runs.
struct transfer {
  int src_fd;
  int dst_fd;
  const char* src_name;
  const char* dst_name;
  char** buffer;         // allocated on first use; the caller releases it
  size_t buffer_size;
  size_t hole_size;      // zero runs of this size become holes (0: none)
  bool punch_holes;      // holes release their space
  bool allow_offload;
};

// Whether copy_file_range may be called: decided once from the release.
enum class offload_kernel { undecided, usable, too_old };
offload_kernel kernel_check = offload_kernel::undecided;

bool is_power_of_two(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The smallest multiple of the preferred block size of ST that is at least
// 131072, rounded up to a power of two for a regular file. *BLOCK gets the
// block size used (512 when the file's is out of range).
uint64_t transfer_unit(const struct stat* st, uint64_t* block) {
  const int64_t b = st->st_blksize;
  if (b < 1 || b > (INT64_C(1) << 61)) {
    *block = 512;
    return default_unit;
  }
  *block = static_cast<uint64_t>(b);
  uint64_t unit = (default_unit - 1) - ((default_unit - 1) % *block) + *block;
  if (S_ISREG(st->st_mode) && !is_power_of_two(unit)) {
    uint64_t p = 1;
    while (p <= unit) p <<= 1;
    unit = p;
  }
  return unit;
}

// True when the LENGTH bytes at P are all zero: a short byte loop, then the
// block compared with itself shifted by 16 bytes.
bool is_all_zero(const char* p, size_t length) {
  size_t head = length < 16 ? length : 16;
  for (size_t i = 0; i < head; i++)
    if (p[i] != 0) return false;
  return length <= 16 || memcmp(p, p + 16, length - 16) == 0;
}

bool offload_fallback_errno(int e) {
  switch (e) {
    case EPERM: case ENOENT: case EBADF: case EACCES: case EXDEV:
    case EINVAL: case ENOTTY: case ETXTBSY: case ENOSYS: case EOPNOTSUPP:
      return true;
    default:
      return false;
  }
}

bool report_lseek(const char* name) {
  report_file_error(_("cannot lseek %s"), name, errno);
  return false;
}

bool report_extend(const char* name) {
  report_file_error(_("failed to extend %s"), name, errno);
  return false;
}

// Releases the space of LENGTH bytes at OFFSET; a file system that cannot
// do so is no failure.
bool punch_range(int fd, const char* name, off_t offset, off_t length) {
  if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset,
                length) == 0 ||
      errno == ENOSYS || errno == EOPNOTSUPP)
    return true;
  report_file_error(_("error deallocating %s"), name, errno);
  return false;
}

// Copies with copy_file_range while the kernel takes it. Returns 1 when the
// limit was reached or the input ended, 0 when the read loop must take
// over, -1 after a reported failure.
int offload_data(const transfer& t, uint64_t* remaining, uint64_t* total) {
  bool copied = false;
  while (*remaining != 0) {
    const size_t request = static_cast<size_t>(std::min(*remaining, max_offload_request));
    ssize_t n = copy_range_checked(t.src_fd, nullptr, t.dst_fd, nullptr, request, 0);
    if (n > 0) {
      offload_status = transfer_state::used;
      copied = true;
      *total += static_cast<uint64_t>(n);
      *remaining -= static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) {
      // Some files (under /proc, for one) offer nothing to offload.
      if (!copied) return 0;
      offload_status = transfer_state::used;
      return 1;
    }
    offload_status = transfer_state::refused;
    if (errno == EINTR) {
      offload_status = transfer_state::used;
      continue;
    }
    if (!copied && offload_fallback_errno(errno)) return 0;
    report_formatted_error(0, errno, _("error copying %s to %s"),
                           quote_file_name_n(0, t.src_name),
                           quote_file_name_n(1, t.dst_name));
    return -1;
  }
  return 1;
}

// Writes the run of LENGTH pending bytes: data from P, or a hole.
bool flush_run(const transfer& t, bool hole, const char* p, uint64_t length) {
  if (hole) return make_hole(t.dst_fd, t.dst_name, t.punch_holes, length);
  // Data runs never outgrow the buffer they were read into.
  if (write_fully(t.dst_fd, p, static_cast<size_t>(length)) != length) {
    report_file_error(_("error writing %s"), t.dst_name, errno);
    return false;
  }
  return true;
}

// Copies up to MAX_N_READ bytes from the source's position to the
// destination's, by copy offload where the transfer allows it, else by
// reads and writes that make zero runs of hole_size into holes.
// *LAST_WRITE_MADE_HOLE tells whether the copy ends in a hole, which a
// caller must then extend the file over.
bool transfer_data(const transfer& t, uint64_t max_n_read, uint64_t* total_n_read,
                   bool* last_write_made_hole);

// Where the extent copy is: the end of the data written, and whether
// that ends in a hole.
struct extent_position {
  off_t dst_pos = 0;
  bool wrote_hole = false;
};

// Makes the GAP bytes before the next data extent as MODE asks.
bool fill_gap(const transfer& t, hole_mode mode, off_t gap, extent_position* at) {
  if (gap == 0) {
    at->wrote_hole = false;
  } else if (mode == holes_as_zeros) {
    if (!write_zero_bytes(t.dst_fd, static_cast<uint64_t>(gap))) {
      report_formatted_error(0, errno, _("%s: write failed"),
                             quote_file_name_colon_n(0, t.dst_name));
      return false;
    }
    at->wrote_hole = false;
  } else {
    if (!make_hole(t.dst_fd, t.dst_name, mode == holes_by_punching,
                   static_cast<uint64_t>(gap)))
      return false;
    at->wrote_hole = true;
  }
  return true;
}

// The end of the source after the data extents: the destination gets the
// source's size, its tail a hole where MODE makes holes.
bool finish_extents(const transfer& t, hole_mode mode, off_t size,
                    const extent_position& at) {
  const bool trailing_hole = size > at.dst_pos;
  if (!trailing_hole && !at.wrote_hole) return true;
  if (mode == holes_as_zeros) {
    if (!write_zero_bytes(t.dst_fd, static_cast<uint64_t>(size - at.dst_pos)))
      return report_extend(t.dst_name);
    return true;
  }
  if (ftruncate(t.dst_fd, size) != 0) return report_extend(t.dst_name);
  if (mode == holes_by_punching && trailing_hole)
    return punch_range(t.dst_fd, t.dst_name, at.dst_pos, size - at.dst_pos);
  return true;
}

// Copies the data extents of the source with transfer_data and makes the
// gaps between them as MODE asks; holes are never read. FIRST_DATA is the
// offset of the first extent (none with NO_DATA).
bool extent_copy(const transfer& t, const struct stat* src_status, off_t first_data,
                 bool no_data, hole_mode mode) {
  sparse_scan_status = sparse_scan::extents;
  off_t size = src_status->st_size;
  extent_position at;
  off_t pos = first_data;
  off_t prev_end = 0;  // the end of the previous extent
  while (!no_data) {
    off_t end = lseek(t.src_fd, pos, SEEK_HOLE);
    if (end < 0) {
      if (errno != ENXIO) return report_lseek(t.src_name);
      end = size;
      if (pos >= size) {
        size = lseek(t.src_fd, 0, SEEK_END);
        if (size < 0) return report_lseek(t.src_name);
        if (pos >= size) break;
        end = size;
      }
    }
    if (end > size) size = end;  // the source grew
    if (lseek(t.src_fd, pos, SEEK_SET) < 0) return report_lseek(t.src_name);
    if (!fill_gap(t, mode, pos - prev_end, &at)) return false;

    const uint64_t extent_length = static_cast<uint64_t>(end - pos);
    uint64_t n_read;
    bool last_hole;
    if (!transfer_data(t, extent_length, &n_read, &last_hole)) return false;
    at.dst_pos = pos + static_cast<off_t>(n_read);
    if (n_read != 0) at.wrote_hole = last_hole;
    if (n_read < extent_length) {  // the source shrank
      size = at.dst_pos;
      break;
    }
    off_t next = lseek(t.src_fd, at.dst_pos, SEEK_DATA);
    if (next < 0) {
      if (errno == ENXIO) break;
      return report_lseek(t.src_name);
    }
    prev_end = pos + static_cast<off_t>(extent_length);
    pos = next;
  }
  return finish_extents(t, mode, size, at);
}

}  // namespace

void reset_transfer_states(const copy_options* x) {
  offload_status = transfer_state::unknown;
  clone_status = x->reflink_mode == REFLINK_NEVER ? transfer_state::not_attempted
                                                : transfer_state::unknown;
  sparse_scan_status = sparse_scan::unknown;
}

bool copy_file_contents(const open_files& files, const copy_options* x, char** buffer) {
  const int src_fd = files.src_fd;
  const struct stat* src_status = files.src_status;
  const struct stat* dst_status = files.dst_status;
  uint64_t dst_block;
  const uint64_t dst_unit = transfer_unit(dst_status, &dst_block);

  scan_kind scan = scan_plain;
  off_t first_data = 0;
  bool no_data = false;
  if (S_ISREG(src_status->st_mode) &&
      src_status->st_blocks < src_status->st_size / 512) {
    first_data = lseek(src_fd, 0, SEEK_DATA);
    if (first_data >= 0) {
      scan = scan_extents;
    } else if (errno == ENXIO) {
      scan = scan_extents;
      no_data = true;
    } else if (errno == EINVAL || errno == EOPNOTSUPP) {
      scan = scan_zeros;
    } else {
      return report_lseek(files.src_name);
    }
  }

  const bool dst_regular = S_ISREG(dst_status->st_mode);
  const bool make_holes =
      dst_regular && (x->sparse_mode == SPARSE_ALWAYS ||
                      (x->sparse_mode == SPARSE_AUTO && scan != scan_plain));
  advise_access(src_fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  transfer t = {src_fd, files.dst_fd, files.src_name, files.dst_name, buffer, 0, 0, false,
                x->reflink_mode != REFLINK_NEVER};
  if (make_holes) {
    t.buffer_size = static_cast<size_t>(std::min(dst_unit, max_request));
    if (scan == scan_extents) {
      hole_mode mode = x->sparse_mode == SPARSE_ALWAYS ? holes_by_punching : holes_by_seeking;
      // Within the extents only punching looks for zero runs as well.
      if (mode == holes_by_punching) {
        t.hole_size = dst_block;
        t.punch_holes = true;
      }
      return extent_copy(t, src_status, first_data, no_data, mode);
    }
    t.hole_size = dst_block;
    t.punch_holes = x->sparse_mode == SPARSE_ALWAYS;
  } else {
    uint64_t src_block;
    const uint64_t src_unit = transfer_unit(src_status, &src_block);
    const uint64_t alignment = io_size_lcm(src_unit, dst_unit, max_request);
    uint64_t base = dst_unit;
    if (S_ISREG(src_status->st_mode)) {
      uint64_t size_plus_one = static_cast<uint64_t>(src_status->st_size) + 1;
      if (size_plus_one < base) base = size_plus_one;
    }
    uint64_t rounded;
    if (__builtin_add_overflow(base, alignment - 1, &rounded) ||
        rounded - rounded % alignment == 0 || rounded - rounded % alignment > max_request)
      t.buffer_size = static_cast<size_t>(alignment);
    else
      t.buffer_size = static_cast<size_t>(rounded - rounded % alignment);
    if (scan == scan_extents)
      return extent_copy(t, src_status, first_data, no_data, holes_as_zeros);
  }

  uint64_t n_read;
  bool last_hole;
  if (!transfer_data(t, UINT64_MAX, &n_read, &last_hole)) return false;
  if (last_hole && ftruncate(t.dst_fd, static_cast<off_t>(n_read)) != 0)
    return report_extend(t.dst_name);
  return true;
}

namespace {

bool transfer_data(const transfer& t, uint64_t max_n_read, uint64_t* total_n_read,
                   bool* last_write_made_hole) {
  const size_t hole_size = t.hole_size, buffer_size = t.buffer_size;
  char** buffer = t.buffer;
  *total_n_read = 0;
  *last_write_made_hole = false;
  if (sparse_scan_status == sparse_scan::unknown)
    sparse_scan_status = hole_size != 0 ? sparse_scan::zero_runs : sparse_scan::none;
  else if (sparse_scan_status == sparse_scan::extents && hole_size != 0)
    sparse_scan_status = sparse_scan::extents_and_zero_runs;

  uint64_t remaining = max_n_read;
  if (hole_size == 0 && t.allow_offload) {
    int done = offload_data(t, &remaining, total_n_read);
    if (done != 0) return done > 0;
  } else {
    offload_status = transfer_state::avoided;
  }

  const size_t chunk_size = hole_size != 0 ? hole_size : buffer_size;
  bool hole = false;        // the pending run is zero bytes
  uint64_t pending = 0;     // length of the pending run
  const char* run = nullptr;
  while (remaining != 0) {
    if (*buffer == nullptr)
      *buffer = static_cast<char*>(
          alloc_aligned_or_die(static_cast<size_t>(getpagesize()), buffer_size));
    const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, buffer_size));
    ssize_t n = read_retrying(t.src_fd, *buffer, want);
    if (n < 0) {
      report_file_error(_("error reading %s"), t.src_name, errno);
      return false;
    }
    if (n == 0) break;
    remaining -= static_cast<uint64_t>(n);
    *total_n_read += static_cast<uint64_t>(n);

    for (size_t off = 0; off < static_cast<size_t>(n); off += chunk_size) {
      const char* chunk = *buffer + off;
      size_t length = static_cast<size_t>(n) - off;
      if (length > chunk_size) length = chunk_size;
      bool zero = hole_size != 0 && is_all_zero(chunk, length);
      if (pending != 0 && zero != hole) {
        if (!flush_run(t, hole, run, pending)) return false;
        pending = 0;
      }
      if (pending == 0) run = chunk;
      hole = zero;
      if (pending > max_signed - length) {
        report_file_error(_("overflow reading %s"), t.src_name, 0);
        return false;
      }
      pending += length;
    }
    // Data must leave the buffer before the next read; a hole may go on.
    if (!hole && pending != 0) {
      if (!flush_run(t, false, run, pending)) return false;
      pending = 0;
    }
    *last_write_made_hole = hole;
  }
  if (hole && pending != 0) return make_hole(t.dst_fd, t.dst_name, t.punch_holes, pending);
  return true;
}

}  // namespace

bool make_hole(int fd, const char* name, bool punch_holes, uint64_t length) {
  off_t end = lseek(fd, static_cast<off_t>(length), SEEK_CUR);
  if (end < 0) return report_lseek(name);
  if (punch_holes)
    return punch_range(fd, name, end - static_cast<off_t>(length),
                       static_cast<off_t>(length));
  return true;
}

bool write_zero_bytes(int fd, uint64_t length) {
  if (zero_buffer == nullptr) {
    void* block = calloc(default_unit, 1);
    if (block != nullptr) {
      zero_buffer = static_cast<const char*>(block);
      zero_buffer_size = default_unit;
    } else {
      zero_buffer = fallback_zeros;
      zero_buffer_size = sizeof fallback_zeros;
    }
  }
  while (length != 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, zero_buffer_size));
    if (write_fully(fd, zero_buffer, n) != n) return false;
    length -= n;
  }
  return true;
}

uint64_t io_size_lcm(uint64_t a, uint64_t b, uint64_t maximum) {
  if (a == 0) {
    uint64_t r = b != 0 ? b : 8192;
    return r < maximum ? r : maximum;
  }
  const uint64_t fallback = a < maximum ? a : maximum;
  if (b == 0) return fallback;
  uint64_t g = a, h = b;
  while (h != 0) {
    uint64_t t = g % h;
    g = h;
    h = t;
  }
  uint64_t product;
  if (__builtin_mul_overflow(b, a, &product)) return fallback;
  uint64_t lcm = product / g;
  return lcm <= maximum ? lcm : fallback;
}

ssize_t copy_range_checked(int in_fd, off_t* in_off, int out_fd,
                           off_t* out_off, size_t length, unsigned int flags) {
  if (kernel_check == offload_kernel::undecided) {
    // Offload before 5.3 could return wrong data across file systems.
    struct utsname names;
    const char* r = uname(&names) == 0 ? names.release : "";
    bool too_old = strlen(r) >= 2 && r[1] == '.' &&
                   (r[0] < '5' || (r[0] == '5' && strlen(r) >= 4 &&
                                   r[3] == '.' && r[2] <= '2'));
    kernel_check = too_old ? offload_kernel::too_old : offload_kernel::usable;
  }
  if (kernel_check == offload_kernel::too_old) {
    errno = ENOSYS;
    return -1;
  }
  return copy_file_range(in_fd, in_off, out_fd, out_off, length, flags);
}

int advise_access(int fd, off_t offset, off_t length, int advice) {
  return posix_fadvise(fd, offset, length, advice);
}
