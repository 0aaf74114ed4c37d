#include "reports.h"

#include <stdio.h>

#include "data_movement.h"
#include "format.h"
#include "gettext.h"
#include "quote.h"

void report_copy_line(const char* src_name, const char* dst_name,
                      const char* backup_name) {
  // The arrow line is the same in every language.
  stream_printf(stdout, "%s -> %s", quote_file_name_n(0, src_name),
                quote_file_name_n(1, dst_name));
  if (backup_name != nullptr)
    stream_printf(stdout, _(" (backup: %s)"), quote_file_name(backup_name));
  putchar('\n');
}

void report_removed(const char* dst_name) {
  stream_printf(stdout, _("removed %s\n"), quote_file_name(dst_name));
}

void report_skipped(const char* dst_name) {
  stream_printf(stdout, _("skipped %s\n"), quote_file_name(dst_name));
}

void report_unbackup(const char* backup_name, const char* dst_name) {
  stream_printf(stdout, _("%s -> %s (unbackup)\n"),
                quote_file_name_n(0, backup_name), quote_file_name_n(1, dst_name));
}

const char* transfer_state_word(int value) {
  switch (value) {
    case 1: return "no";
    case 2: return "yes";
    case 5: return "avoided";
    case 6: return "unsupported";
    default: return "unknown";
  }
}

const char* sparse_scan_word(int value) {
  switch (value) {
    case 1: return "no";
    case 2: return "zeros";
    case 3: return "SEEK_HOLE";
    case 4: return "SEEK_HOLE + zeros";
    default: return "unknown";
  }
}

void report_transfer_states() {
  stream_printf(stdout, "copy offload: %s, reflink: %s, sparse detection: %s\n",
                transfer_state_word(offload_status), transfer_state_word(clone_status),
                sparse_scan_word(sparse_scan_status));
}
