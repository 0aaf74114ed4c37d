// The install settings: written once by the command line (main.cc), read by
// the per-file sequence and the directory creation.
#pragma once

#include <sys/types.h>

extern mode_t installed_file_mode;         // mode of every installed file
extern mode_t created_dir_mode;            // mode of a directory named by -d
extern mode_t created_dir_mentioned_bits;  // the bits -m sets for directories
extern uid_t target_uid;                   // (uid_t) -1: leave unchanged
extern gid_t target_gid;                   // (gid_t) -1: leave unchanged
extern bool strip_requested;
extern const char* strip_command;
extern bool directory_form;
extern bool compare_before_copy;

// Always false: there is no security-labeling support.
extern bool security_labels_available;
