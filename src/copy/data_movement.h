// Moving the bytes of one open file into another: buffer sizes, the extent
// copy, the read/write loop with zero-run detection, holes and copy offload.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "copy_options.h"
#include "open_files.h"

// Transfer states of the latest regular-file copy, for the debug line. The
// values are fixed: a debugger or the copy benchmark shows them as numbers.

// How copy offload or cloning went.
enum class transfer_state : int32_t {
  unknown = 0,
  not_attempted = 1,  // cloning only: the reflink mode forbids it
  used = 2,
  avoided = 5,        // offload only: zero detection was on, or not allowed
  refused = 6,        // by the kernel or the file system
};

// How holes were looked for.
enum class sparse_scan : int32_t {
  unknown = 0,
  none = 1,
  zero_runs = 2,
  extents = 3,
  extents_and_zero_runs = 4,
};

extern transfer_state offload_status;
extern transfer_state clone_status;
extern sparse_scan sparse_scan_status;

// Sets the three states to their start values for a copy under X.
void reset_transfer_states(const copy_options* x);

// Copies all data of the open source into the open destination (both
// statuses given), holes as X's sparse_mode asks, and leaves the
// destination at its final size. *BUFFER is empty on entry; the caller
// releases it (free) afterwards.
bool copy_file_contents(const open_files& files, const copy_options* x, char** buffer);

bool make_hole(int fd, const char* name, bool punch_holes, uint64_t length);
bool write_zero_bytes(int fd, uint64_t length);
uint64_t io_size_lcm(uint64_t a, uint64_t b, uint64_t maximum);
// copy_file_range, or -1 with ENOSYS on kernels whose offload is unusable.
ssize_t copy_range_checked(int in_fd, off_t* in_off, int out_fd,
                           off_t* out_off, size_t length, unsigned int flags);
int advise_access(int fd, off_t offset, off_t length, int advice);
