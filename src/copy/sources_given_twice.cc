/*
 * Answers whether an operand repeats a source already in the run's set, and adds it if not.
 */
#include "sources_given_twice.h"

#include "diagnostics.h"
#include "file_set.h"
#include "gettext.h"

bool source_given_twice(const copy_options* x, const char* src_name,
                        const struct stat* src_status) {
  if (x->seen_sources == nullptr) return false;
  // Directories skip the lookup, and so does every source while backups are on.
  if (!S_ISDIR(src_status->st_mode) && x->backup_type == no_backups &&
      file_set_contains(x->seen_sources, src_name, src_status)) {
    report_file_error(_("warning: source file %s specified more than once"), src_name, 0);
    return true;
  }
  file_set_add(x->seen_sources, src_name, src_status);
  return false;
}
