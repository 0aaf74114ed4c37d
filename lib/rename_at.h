// Renaming relative to directory descriptors, optionally without replacing.
#pragma once

// Renames OLD_NAME (relative to OLD_DIR) to NEW_NAME (relative to NEW_DIR).
// FLAGS is 0 or RENAME_NOREPLACE; where the kernel or file system lacks
// renameat2, the no-replace rule is checked by a look-up first.
// Returns 0 or -1 with errno.
int rename_at_with_flags(int old_dir, const char* old_name, int new_dir,
                         const char* new_name, unsigned int flags);

// The path taken when renameat2 is unavailable: the no-replace and
// trailing-slash rules checked by look-ups, then plain renameat. There is a
// window between the look-up and the rename. Callable directly so that the
// path can be exercised on kernels that have renameat2.
int rename_at_without_renameat2(int old_dir, const char* old_name, int new_dir,
                                const char* new_name, unsigned int flags);
