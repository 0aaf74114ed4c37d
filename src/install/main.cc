// install: copies files into place with a mode, owner and group, or makes
// directories. Start-up, then the request the command line makes, its
// target, and one of the four operand forms.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "argument_match.h"
#include "close_stdio.h"
#include "copy_options.h"
#include "diagnostics.h"
#include "directories.h"
#include "directory_syncs.h"
#include "exit_status.h"
#include "fd_safety.h"
#include "file_name.h"
#include "gettext.h"
#include "install_copy_options.h"
#include "install_file.h"
#include "interrupt_cleanup.h"
#include "placement.h"
#include "program_start.h"
#include "quote.h"
#include "request.h"
#include "savewd.h"
#include "settings.h"
#include "usage.h"

namespace {

// Where the operands go: the directory of forms 2 and 3 (null for forms 1
// and 4), its descriptor, and how many operands are sources.
struct install_target {
  const char* dir_name;
  int dir_fd;  // AT_FDCWD without a directory; -1: still to be made by -D
  int source_count;
};

// Whether NAME is made only of "." components ("." "./" "./." ".//./").
bool only_single_dots(const char* name) {
  const char* p = name;
  for (;;) {
    if (*p++ != '.') return false;
    if (*p == '\0') return true;
    if (*p != '/') return false;
    while (*p == '/') p++;
    if (*p == '\0') return true;
  }
}

// A descriptor usable only as the base of directory-relative calls, or
// AT_FDCWD for a name that can only mean the current directory; -1 with
// errno when NAME is no directory that can be opened.
int open_target_directory(const char* name) {
  if (only_single_dots(name)) return AT_FDCWD;
  return open_above_stdio(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The target of the request: the -t directory, or else the last operand
// when it is a directory. Ends the process when neither can be used.
install_target open_target_or_die(const install_request& r) {
  install_target t = {r.target_dir_arg, AT_FDCWD, r.operand_count};
  if (r.treat_dest_as_file || r.directory_form) return t;
  if (r.target_dir_arg) {
    t.dir_fd = open_target_directory(r.target_dir_arg);
    if (t.dir_fd == -1 && !(r.make_leading_dirs && errno == ENOENT))
      die_with_error(failure_exit_status, errno, _("failed to access %s"),
                     quote_file_name(r.target_dir_arg));
    return t;
  }
  const char* last = r.operands[r.operand_count - 1];
  int fd = open_target_directory(last);
  if (fd != -1) {
    t = {last, fd, r.operand_count - 1};
  } else if (r.operand_count > 2) {
    die_with_error(failure_exit_status, errno, _("target %s"), quote_file_name(last));
  }
  return t;
}

// The engine's record as installing needs it, with the request's choices.
void fill_copy_options(const install_request& r, backup_type backup, copy_options* x) {
  install_copy_options_init(x);
  x->backup_type = backup;
  x->copy_timestamps = r.copy_timestamps;
  x->verbose_output = r.verbose_output;
  x->debug_report = r.debug_report;
}

// Form 1: the first operand installed as the second.
int install_as_file(const install_request& r, const copy_options* x) {
  char* source = r.operands[0];
  char* dest = r.operands[1];
  if (r.make_leading_dirs && !make_dest_ancestors(source, dest, x, false))
    return EXIT_FAILURE;
  return install_one_file(source, dest, AT_FDCWD, dest, x) ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Forms 2 and 3: every source into the target directory.
int install_into_directory(const install_request& r, install_target t, copy_options* x) {
  made_destinations_init(x);
  bool ok = true;
  for (int i = 0; i < t.source_count; i++) {
    const char* source = r.operands[i];
    char* relative;
    char* dest = join_file_name_or_die(t.dir_name, final_component(source), &relative);
    if (t.dir_fd == -1 && i == 0) {
      // -D with a missing -t directory: made once, with the first source.
      if (make_dest_ancestors(source, dest, x, true)) {
        t.dir_fd = open_above_stdio(t.dir_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (t.dir_fd < 0) report_file_error(_("cannot open %s"), dest, errno);
      }
    }
    if (t.dir_fd == -1 || !install_one_file(source, dest, t.dir_fd, relative, x)) ok = false;
    free(dest);
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Form 4: every operand a directory to make.
int install_directories(const install_request& r, copy_options* x) {
  return savewd_run_operands(r.operand_count, r.operands, process_dir_operand, x);
}

// One of the forms ran with STATUS. Durability: with --fsync, every
// directory that got a name or was made is synced now, after its last
// entry of the run.
int end_of_run(int status) {
  return sync_noted_directories() ? status : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  start_program(argv[0], EXIT_FAILURE, at_exit_close_input_and_output);
  argument_exit_function = usage_error_exit;
  // Every mode given to mkdir, open and chmod from here on is exact.
  caller_umask = umask(0);

  install_request request = parse_request_or_exit(argc, argv);
  backup_type backup = check_request_or_die(request);
  install_target target = open_target_or_die(request);
  fill_settings_or_die(request);

  // Process-wide, like the file sets it holds, which live until the end.
  static copy_options x;
  fill_copy_options(request, backup, &x);
  if (request.directory_form) return end_of_run(install_directories(request, &x));
  // The signal handlers are installed once there is something to undo.
  arm_interrupt_cleanup = ensure_interrupt_cleanup;
  if (target.dir_name) return end_of_run(install_into_directory(request, target, &x));
  return end_of_run(install_as_file(request, &x));
}
