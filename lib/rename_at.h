// Renaming relative to directory descriptors, optionally without replacing.
#pragma once

// Renames OLD_NAME (relative to OLD_DIR) to NEW_NAME (relative to NEW_DIR).
// FLAGS is 0 or RENAME_NOREPLACE; where the kernel or file system lacks
// renameat2, the no-replace rule is checked by a look-up first.
// Returns 0 or -1 with errno.
int rename_at_with_flags(int old_dir, const char* old_name, int new_dir,
                         const char* new_name, unsigned int flags);
