// What the engine prints on standard output: the verbose lines, the skip
// report and the debug line of a regular-file copy.
#pragma once

#include "data_movement.h"

// "SRC -> DST", with " (backup: BACKUP)" when BACKUP is not null.
void report_copy_line(const char* src_name, const char* dst_name,
                      const char* backup_name);
// "removed DST".
void report_removed(const char* dst_name);
// "skipped DST".
void report_skipped(const char* dst_name);
// "BACKUP -> DST (unbackup)": a backup moved back after a failed copy.
void report_unbackup(const char* backup_name, const char* dst_name);
// The debug line with the words of the three transfer states.
void report_transfer_states();
// The words for a state value: offload and clone states, hole detection.
const char* transfer_state_word(transfer_state state);
const char* sparse_scan_word(sparse_scan scan);
