// Stand-in until the data movement lands: a plain read/write loop.
#include "data_movement.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "diagnostics.h"
#include "gettext.h"
#include "quote.h"
#include "safe_io.h"

int32_t offload_status;
int32_t clone_status;
int32_t sparse_scan_status;

void reset_transfer_states(const copy_options* x) {
  offload_status = 0;
  clone_status = x->reflink_mode == REFLINK_NEVER ? 1 : 0;
  sparse_scan_status = 0;
}

bool copy_file_contents(int src_fd, int dst_fd, const char* src_name,
                        const char* dst_name, const struct stat*,
                        const struct stat*, const copy_options*,
                        char** buffer) {
  const size_t size = 131072;
  if (*buffer == nullptr) *buffer = static_cast<char*>(malloc(size));
  for (;;) {
    ssize_t n = read(src_fd, *buffer, size);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      report_formatted_error(0, errno, _("error reading %s"),
                             quote_file_name(src_name));
      return false;
    }
    if (write_fully(dst_fd, *buffer, n) != (size_t) n) {
      report_formatted_error(0, errno, _("error writing %s"),
                             quote_file_name(dst_name));
      return false;
    }
  }
}
