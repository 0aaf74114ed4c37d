/*
 * Prints the lines that tell the user what happened to a file, all on standard output and with
 * file names quoted. Most take what they print as arguments. The data movement line instead reads
 * the shared offload_status, clone_status and sparse_scan_status, which copy_regular_file resets
 * at its start, so it has to be printed before the next file is copied.
 */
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
  // The backup goes on the same line, so the newline waits until after it.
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

// Without a default case, a compiler that checks switches can point out a newly added enumerator.
// A number matching none still gets "unknown".
const char* transfer_state_word(transfer_state state) {
  switch (state) {
    case transfer_state::not_attempted: return "no";
    case transfer_state::used: return "yes";
    case transfer_state::avoided: return "avoided";
    case transfer_state::refused: return "unsupported";
    case transfer_state::unknown: break;
  }
  return "unknown";
}

const char* sparse_scan_word(sparse_scan scan) {
  switch (scan) {
    case sparse_scan::none: return "no";
    case sparse_scan::zero_runs: return "zeros";
    case sparse_scan::extents: return "SEEK_HOLE";
    case sparse_scan::extents_and_zero_runs: return "SEEK_HOLE + zeros";
    case sparse_scan::unknown: break;
  }
  return "unknown";
}

void report_transfer_states() {
  stream_printf(stdout, "copy offload: %s, reflink: %s, sparse detection: %s\n",
                transfer_state_word(offload_status), transfer_state_word(clone_status),
                sparse_scan_word(sparse_scan_status));
}
