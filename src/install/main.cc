// install: copies files into place with a mode, owner and group, or makes
// directories. Start-up, the command line and the four operand forms.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "argument_match.h"
#include "backup_name.h"
#include "close_stdio.h"
#include "copied_files.h"
#include "copy_options.h"
#include "diagnostics.h"
#include "directories.h"
#include "exit_status.h"
#include "fd_safety.h"
#include "file_name.h"
#include "gettext.h"
#include "install_copy_options.h"
#include "install_file.h"
#include "interrupt_cleanup.h"
#include "memory.h"
#include "mode_expr.h"
#include "owner_group.h"
#include "package.h"
#include "program_start.h"
#include "proper_name.h"
#include "quote.h"
#include "savewd.h"
#include "settings.h"
#include "usage.h"
#include "version_text.h"

mode_t installed_file_mode = 0755;
mode_t created_dir_mode = 0755;
mode_t created_dir_mentioned_bits = 07777;
uid_t target_uid = static_cast<uid_t>(-1);
gid_t target_gid = static_cast<gid_t>(-1);
bool strip_requested;
const char* strip_command = "strip";
bool directory_form;
bool compare_before_copy;
bool security_labels_available;

namespace {

enum long_only_option : int {
  debug_option = 128,
  preserve_context_option = 129,
  strip_program_option = 130,
  help_option = -130,
  version_option = -131,
};

const char short_options[] = "bcCsDdg:m:o:pt:TvS:Z";

const option long_options[] = {
    {"backup", optional_argument, nullptr, 'b'},
    {"compare", no_argument, nullptr, 'C'},
    {"context", optional_argument, nullptr, 'Z'},
    {"debug", no_argument, nullptr, debug_option},
    {"directory", no_argument, nullptr, 'd'},
    {"group", required_argument, nullptr, 'g'},
    {"mode", required_argument, nullptr, 'm'},
    {"no-target-directory", no_argument, nullptr, 'T'},
    {"owner", required_argument, nullptr, 'o'},
    {"preserve-timestamps", no_argument, nullptr, 'p'},
    {"preserve-context", no_argument, nullptr, preserve_context_option},
    {"strip", no_argument, nullptr, 's'},
    {"strip-program", required_argument, nullptr, strip_program_option},
    {"suffix", required_argument, nullptr, 'S'},
    {"target-directory", required_argument, nullptr, 't'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, help_option},
    {"version", no_argument, nullptr, version_option},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] void usage_error_exit() { install_usage(EXIT_FAILURE); }

// A message, the usage hint and exit status 1.
template <typename... Args>
[[noreturn]] void usage_error(const char* format, const Args&... args) {
  report_formatted_error(0, 0, format, args...);
  usage_error_exit();
}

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

// Forms 2 and 3: every source into TARGET_DIR.
int install_into_directory(int n, char** sources, const char* target_dir, int target_dir_fd,
                           copy_options* x) {
  made_destinations_init(x);
  bool ok = true;
  for (int i = 0; i < n; i++) {
    const char* source = sources[i];
    char* relative;
    char* dest = join_file_name_or_die(target_dir, final_component(source), &relative);
    if (target_dir_fd == -1 && i == 0) {
      // -D with a missing -t directory: made once, with the first source.
      if (make_dest_ancestors(source, dest, x, true)) {
        target_dir_fd = open_above_stdio(target_dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (target_dir_fd < 0)
          report_formatted_error(0, errno, _("cannot open %s"), quote_file_name(dest));
      }
    }
    if (target_dir_fd == -1 || !install_one_file(source, dest, target_dir_fd, relative, x))
      ok = false;
    free(dest);
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  security_labels_available = false;
  start_program(argv[0], EXIT_FAILURE, at_exit_close_input_and_output);
  argument_exit_function = usage_error_exit;

  copy_options x;
  install_copy_options_init(&x);
  const char* owner_arg = nullptr;
  const char* group_arg = nullptr;
  strip_requested = false;
  directory_form = false;
  umask(0);

  const char* target_dir_arg = nullptr;
  bool treat_dest_as_file = false;
  bool make_leading_dirs = false;
  bool backup_requested = false;
  const char* backup_control_arg = nullptr;
  const char* backup_suffix_arg = nullptr;
  const char* mode_arg = nullptr;
  bool strip_command_given = false;

  int c;
  while ((c = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
    switch (c) {
      case 'b':
        backup_requested = true;
        if (optarg) backup_control_arg = optarg;
        break;
      case 'c':
        break;
      case 'C':
        compare_before_copy = true;
        break;
      case 'd':
        directory_form = true;
        break;
      case 'D':
        make_leading_dirs = true;
        break;
      case 'g':
        group_arg = optarg;
        break;
      case 'm':
        mode_arg = optarg;
        break;
      case 'o':
        owner_arg = optarg;
        break;
      case 'p':
        x.copy_timestamps = true;
        break;
      case 's':
        strip_requested = true;
        // The wait for the strip child must work even when the caller
        // ignored child-termination signals.
        signal(SIGCHLD, SIG_DFL);
        break;
      case 'S':
        backup_suffix_arg = optarg;
        backup_requested = true;
        break;
      case 't':
        if (target_dir_arg)
          report_error_message(failure_exit_status, 0,
                               _("multiple target directories specified"));
        target_dir_arg = optarg;
        break;
      case 'T':
        treat_dest_as_file = true;
        break;
      case 'v':
        x.verbose_output = true;
        break;
      case 'Z':
        if (optarg && !security_labels_available)
          report_error_message(
              0, 0, _("warning: ignoring --context; it requires an SELinux-enabled kernel"));
        break;
      case debug_option:
        x.verbose_output = true;
        x.debug_report = true;
        break;
      case preserve_context_option:
        if (!security_labels_available)
          report_error_message(
              0, 0, _("WARNING: ignoring --preserve-context; this kernel is not SELinux-enabled"));
        break;
      case strip_program_option:
        strip_command = dup_string_or_die(optarg);
        strip_command_given = true;
        break;
      case help_option:
        install_usage(EXIT_SUCCESS);
      case version_option:
        print_version_text(stdout, "install", PACKAGE_NAME, PACKAGE_VERSION,
                           translate_proper_name(PACKAGE_AUTHOR, PACKAGE_AUTHOR), nullptr);
        return EXIT_SUCCESS;
      default:
        usage_error_exit();
    }
  }

  if (directory_form) {
    if (strip_requested)
      report_error_message(failure_exit_status, 0,
                           _("the strip option may not be used when installing a directory"));
    if (target_dir_arg)
      report_error_message(failure_exit_status, 0,
                           _("target directory not allowed when installing a directory"));
  }

  x.backup_type = backup_requested ? backup_type_select(_("backup type"), backup_control_arg)
                                   : no_backups;
  set_backup_suffix(backup_suffix_arg);

  int n = argc - optind;
  char** operands = argv + optind;
  if (n < (target_dir_arg || directory_form ? 1 : 2)) {
    if (n == 1)
      usage_error(_("missing destination file operand after %s"), quote_file_name(operands[0]));
    usage_error(_("missing file operand"));
  }

  int target_dir_fd = AT_FDCWD;
  if (treat_dest_as_file) {
    if (target_dir_arg)
      report_error_message(
          failure_exit_status, 0,
          _("cannot combine --target-directory (-t) and --no-target-directory (-T)"));
    if (n > 2) usage_error(_("extra operand %s"), quote_file_name(operands[2]));
  } else if (target_dir_arg) {
    target_dir_fd = open_target_directory(target_dir_arg);
    if (target_dir_fd == -1 && !(make_leading_dirs && errno == ENOENT))
      report_formatted_error(failure_exit_status, errno, _("failed to access %s"),
                             quote_file_name(target_dir_arg));
  } else if (!directory_form) {
    const char* last = operands[n - 1];
    int fd = open_target_directory(last);
    if (fd != -1) {
      target_dir_fd = fd;
      target_dir_arg = last;
      n--;
    } else if (n > 2) {
      report_formatted_error(failure_exit_status, errno, _("target %s"), quote_file_name(last));
    }
  }

  if (mode_arg) {
    mode_op* ops = parse_mode_expr(mode_arg);
    if (ops == nullptr)
      report_formatted_error(failure_exit_status, 0, _("invalid mode %s"),
                             quote_for_message(mode_arg));
    installed_file_mode = apply_mode_expr(0, false, 0, ops);
    created_dir_mode = apply_mode_expr(0, true, 0, ops, &created_dir_mentioned_bits);
    free(ops);
  }

  if (strip_command_given && !strip_requested)
    report_error_message(
        0, 0, _("WARNING: ignoring --strip-program option as -s option was not specified"));

  if (compare_before_copy) {
    if (x.copy_timestamps)
      usage_error(_("options --compare (-C) and --preserve-timestamps are mutually exclusive"));
    if (strip_requested)
      usage_error(_("options --compare (-C) and --strip are mutually exclusive"));
    if (installed_file_mode & ~0170777)
      report_error_message(0, 0,
                           _("the --compare (-C) option is ignored when you specify a mode "
                             "with non-permission bits"));
  }

  if (owner_arg) target_uid = resolve_owner(owner_arg);
  if (group_arg) target_gid = resolve_group(group_arg);

  if (directory_form) return savewd_run_operands(n, operands, process_dir_operand, &x);

  install_interrupt_cleanup();
  copied_files_init();
  if (target_dir_arg) return install_into_directory(n, operands, target_dir_arg, target_dir_fd, &x);

  char* source = operands[0];
  char* dest = operands[1];
  if (make_leading_dirs && !make_dest_ancestors(source, dest, &x, false)) return EXIT_FAILURE;
  return install_one_file(source, dest, AT_FDCWD, dest, &x) ? EXIT_SUCCESS : EXIT_FAILURE;
}
