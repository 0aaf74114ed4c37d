/*
 * Holds the install settings as process-wide variables and fills them once from a checked request.
 * An initial value stands wherever its option is absent. The mode is compiled first, because the
 * -C check reads the result, and owner and group are resolved last, so a conflict with -C is
 * reported before an unknown user.
 */
#include "settings.h"

#include <stdlib.h>

#include "diagnostics.h"
#include "exit_status.h"
#include "gettext.h"
#include "mode_expr.h"
#include "owner_group.h"
#include "quote.h"
#include "request.h"
#include "usage.h"

mode_t installed_file_mode = 0755;
mode_t created_dir_mode = 0755;
mode_t created_dir_mentioned_bits = 07777;
uid_t target_uid = static_cast<uid_t>(-1);
gid_t target_gid = static_cast<gid_t>(-1);
bool strip_requested;
const char* strip_command = "strip";
bool directory_form;
bool compare_before_copy;
bool fsync_requested;
mode_t caller_umask;

namespace {

// Expressions apply to mode 0 with no umask: u+x gives 0100.
void compile_mode_or_die(const char* mode_arg) {
  mode_op* ops = parse_mode_expr(mode_arg);
  if (ops == nullptr)
    die_with_error(failure_exit_status, 0, _("invalid mode %s"), quote_for_message(mode_arg));
  // The same operations are applied once for files and once for directories, because X in a mode,
  // as in chmod, depends on which of the two it is applied to. Only the directory run also records
  // the mentioned bits.
  installed_file_mode = apply_mode_expr(0, false, 0, ops);
  created_dir_mode = apply_mode_expr(0, true, 0, ops, &created_dir_mentioned_bits);
  free(ops);
}

void check_compare_or_die(const install_request& r) {
  if (r.copy_timestamps)
    usage_error(_("options --compare (-C) and --preserve-timestamps are mutually exclusive"));
  if (r.strip_requested)
    usage_error(_("options --compare (-C) and --strip are mutually exclusive"));
  // 0755 leaves no bits outside the mask and passes; 04755 leaves 04000 and draws this warning,
  // but the run goes on.
  if (!mode_allows_compare(installed_file_mode))
    report_error_message(0, _("the --compare (-C) option is ignored when you specify a mode "
                              "with non-permission bits"));
}

}  // namespace

void fill_settings_or_die(const install_request& r) {
  if (r.mode_arg) compile_mode_or_die(r.mode_arg);
  strip_requested = r.strip_requested;
  if (r.strip_command) {
    if (!r.strip_requested)
      report_error_message(
          0, _("WARNING: ignoring --strip-program option as -s option was not specified"));
    // Only the pointer is taken, so the request's copy must stay allocated for as long as
    // run_strip may be called.
    strip_command = r.strip_command;
  }
  directory_form = r.directory_form;
  compare_before_copy = r.compare_before_copy;
  fsync_requested = r.fsync_requested;
  if (r.compare_before_copy) check_compare_or_die(r);
  if (r.owner_arg) target_uid = resolve_owner_or_die(r.owner_arg);
  if (r.group_arg) target_gid = resolve_group_or_die(r.group_arg);
}
