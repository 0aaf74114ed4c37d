// The -C decision: whether a destination already matches its source.
#pragma once


// False only when DEST_RELNAME (relative to DEST_DIRFD) is a regular file
// with SOURCE's content and size, the installed mode and the target (or
// the real) owner and group, and neither file has set-ID or sticky bits.
// Then *COMPARED_FD is the destination as it was compared, open read-only
// (the caller closes it); otherwise -1.
bool copy_needed(const char* source, int dest_dirfd, const char* dest_relname,
                 int* compared_fd);
