// The copy engine's options record, its defaults, its consistency check and
// its file sets. The user fills one record (copy_options_init first, then
// its own values) and hands it to copy_path (copy_path.h) with every
// operand; the engine only reads it and adds to the file sets it points to.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "backup_type.h"
#include "hash_table.h"

enum follow_links : int32_t {
  follow_never = 2,     // a final symbolic link is never followed
  follow_operands = 3,  // followed for the operands given to copy_path only
  follow_always = 4,
};

enum overwrite_policy : int32_t {
  overwrite_refuse = 2,   // keep the destination, report "not replacing"
  overwrite_skip = 3,     // keep the destination silently
  overwrite_ask = 4,      // ask before every replacement
  overwrite_default = 5,  // replace without a question
};

enum sparse_mode : int32_t {
  SPARSE_NEVER = 1,   // the copy never gets holes
  SPARSE_AUTO = 2,    // holes where the source has holes
  SPARSE_ALWAYS = 3,  // runs of zero bytes become holes as well
};

enum reflink_mode : int32_t {
  REFLINK_NEVER = 0,   // no clone and no copy offload
  REFLINK_AUTO = 1,    // clone, copy when the clone is refused
  REFLINK_ALWAYS = 2,  // clone or fail
};

struct copy_options {
  enum backup_type backup_type;
  enum follow_links follow_links;
  enum overwrite_policy overwrite_policy;
  enum sparse_mode sparse_mode;
  uint32_t explicit_mode;
  bool copy_specials_as_data;
  bool remove_dest_first;
  bool remove_dest_on_open_failure;
  bool hard_link;
  bool moving;
  bool no_copy_across_devices;
  bool installing;
  bool can_chown_any;     // effective user ID 0
  bool can_act_as_owner;  // effective user ID 0
  bool stay_on_device;
  bool copy_ownership;
  bool copy_mode_bits;
  bool copy_timestamps;
  bool default_mode_requested;
  const char* new_file_context;
  bool keep_hard_links;
  bool copy_data;
  bool attributes_required;
  bool copy_security_context;
  bool security_context_required;
  bool copy_xattrs;
  bool xattrs_required;
  bool quiet_xattr_errors;
  bool descend_directories;
  bool use_explicit_mode;
  bool symbolic_link;
  bool replace_only_older;
  bool verbose_output;
  bool debug_report;
  bool input_is_terminal;
  bool write_through_dangling_link;
  bool last_operand;
  int32_t rename_result;  // errno of a rename the caller tried, 0, or -1
  enum reflink_mode reflink_mode;
  ht_table* made_destinations;  // may be null
  ht_table* seen_sources;       // may be null
};

// Whether the process acts as the super-user (effective user ID 0): it may
// give files away and write where the modes say no.
bool running_as_root();

// Clears every field, sets the privilege flags from the effective user ID
// and rename_result to -1. The caller must still set sparse_mode.
void copy_options_init(copy_options* co);

// Ends the process through an assertion failure when CO is inconsistent.
void valid_options(const copy_options* co);

// Create the record's file sets; exhaustion ends the process.
void made_destinations_init(copy_options* co);
void seen_sources_init(copy_options* co);
