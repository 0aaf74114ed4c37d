// The install settings: written once from the command line (settings.cc),
// read by the per-file sequence and the directory creation.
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
extern bool fsync_requested;  // --fsync: every file and name on disk before exit 0
extern mode_t caller_umask;  // the mask install started with; its own is 0

// There is no security-labeling support.
inline constexpr bool security_labels_available = false;

// Whether -C may keep a destination that is to get MODE. A mode with the
// set-user-ID, set-group-ID or sticky bit always gets a fresh copy.
constexpr bool mode_allows_compare(mode_t mode) { return (mode & ~0170777) == 0; }

struct install_request;

// Fills the settings from REQUEST: compiles the mode, resolves owner and
// group, and warns about or refuses what they make pointless (--strip-program
// without -s; -C with -p, -s or special mode bits). Ends the process at a
// mode, user or group that cannot be used.
void fill_settings_or_die(const install_request& request);
