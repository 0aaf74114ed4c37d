// Making a destination a hard link to a source, replacing an existing
// destination through a temporary name when allowed.
#pragma once

// SRC_NAME is the source's full name for messages; when null the message
// shows DST_NAME's leading part followed by SRC_RELNAME. FOLLOW follows a
// symbolic source. True when the link exists afterwards; false after a
// reported failure.
bool hard_link_destination(const char* src_name, int src_dirfd,
                           const char* src_relname, const char* dst_name,
                           int dst_dirfd, const char* dst_relname,
                           bool replace, bool verbose, bool follow);

// New name (release with free): DST_NAME's leading part (the text before
// DST_RELNAME) followed by RELNAME, a name relative to the same directory
// descriptor as DST_RELNAME, for messages.
char* name_beside_destination(const char* dst_name, const char* dst_relname,
                              const char* relname);
