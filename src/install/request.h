// What install's command line asks for: the options as given and the
// operands, read before any file is looked at.
#pragma once

#include "backup_type.h"

struct install_request {
  bool directory_form = false;       // -d: every operand a directory to make
  bool make_leading_dirs = false;    // -D
  bool treat_dest_as_file = false;   // -T
  bool compare_before_copy = false;  // -C
  bool strip_requested = false;      // -s
  bool copy_timestamps = false;      // -p
  bool verbose_output = false;       // -v, --debug
  bool debug_report = false;         // --debug
  bool fsync_requested = false;      // --fsync
  bool backup_requested = false;     // -b, --backup, -S
  const char* backup_control_arg = nullptr;  // --backup=CONTROL
  const char* backup_suffix_arg = nullptr;   // -S
  const char* target_dir_arg = nullptr;      // -t
  const char* mode_arg = nullptr;            // the last -m
  const char* owner_arg = nullptr;           // -o
  const char* group_arg = nullptr;           // -g
  const char* strip_command = nullptr;       // --strip-program, an owned copy
  int operand_count = 0;
  char** operands = nullptr;
};

// The request ARGV makes. Ends the process after --help and --version
// (status 0), at a second -t, and at an option the parser rejects (with
// the usage hint); warns about the security-context options it ignores.
install_request parse_request_or_exit(int argc, char** argv);

// Checks the options against each other and the operand count, in the
// order their messages must come, and ends the process at the first that
// fails. The backup words are checked on the way: the type they select is
// the result, and the suffix is settled.
backup_type check_request_or_die(const install_request& request);
