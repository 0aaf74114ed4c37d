/*
 * Turns the command line into an install_request, then judges it as a whole. The first pass lets
 * getopt_long walk the options and records each one; conflicts and operand counts wait for the
 * second pass, which needs the complete line. A failed check ends the process, so the caller gets
 * back only a request that passed, along with its backup type. Operands and most option arguments
 * stay pointers into argv.
 */
#include "request.h"

#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "backup_name.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "gettext.h"
#include "memory.h"
#include "package.h"
#include "quote.h"
#include "settings.h"
#include "usage.h"
#include "version_text.h"

namespace {

// Values for options without a letter, kept clear of the option letters and of what getopt_long
// itself returns: -1 at the end of the options and '?' for one it rejects.
enum long_only_option : int {
  debug_option = 128,
  preserve_context_option = 129,
  strip_program_option = 130,
  fsync_option = 131,
  help_option = -130,
  version_option = -131,
};

// A colon marks a letter that takes an argument. b and Z have none, so only --backup=CONTROL and
// --context=CTX can deliver one.
const char short_options[] = "bcCsDdg:m:o:pt:TvS:Z";

const option long_options[] = {
    {"backup", optional_argument, nullptr, 'b'},
    {"compare", no_argument, nullptr, 'C'},
    {"context", optional_argument, nullptr, 'Z'},
    {"debug", no_argument, nullptr, debug_option},
    {"directory", no_argument, nullptr, 'd'},
    {"fsync", no_argument, nullptr, fsync_option},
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

[[noreturn]] void print_version_and_exit() {
  print_version_text(stdout, "install", PACKAGE_NAME, PACKAGE_VERSION,
                     package_author(), nullptr);
  exit(EXIT_SUCCESS);
}

// The options without an argument that only switch something on.
bool set_flag(install_request& r, int c) {
  switch (c) {
    case 'c': break;  // accepted and ignored
    case 'C': r.compare_before_copy = true; break;
    case 'd': r.directory_form = true; break;
    case 'D': r.make_leading_dirs = true; break;
    case 'p': r.copy_timestamps = true; break;
    case 'T': r.treat_dest_as_file = true; break;
    case 'v': r.verbose_output = true; break;
    case debug_option: r.verbose_output = r.debug_report = true; break;
    case fsync_option: r.fsync_requested = true; break;
    default: return false;
  }
  return true;
}

// One option of the command line, applied in the order given.
void apply_option(install_request& r, int c, const char* arg) {
  // Whatever set_flag does not know, rejected options included, goes on to the switch. -c must
  // count as known, or it would end in the usage error.
  if (set_flag(r, c)) return;
  switch (c) {
    case 'b':
      r.backup_requested = true;
      // A later -b keeps the word of an earlier --backup=CONTROL.
      if (arg) r.backup_control_arg = arg;
      break;
    case 'g': r.group_arg = arg; break;
    case 'm': r.mode_arg = arg; break;
    case 'o': r.owner_arg = arg; break;
    case 's':
      r.strip_requested = true;
      // The wait for the strip child must work even when the caller
      // ignored child-termination signals.
      signal(SIGCHLD, SIG_DFL);
      break;
    case 'S':
      r.backup_suffix_arg = arg;
      r.backup_requested = true;
      break;
    case 't':
      // Ends the process during parsing: with -t a -t b --help the help is not printed, while a
      // leading --help exits before the second -t is seen.
      if (r.target_dir_arg)
        die_with_error_message(failure_exit_status, 0,
                               _("multiple target directories specified"));
      r.target_dir_arg = arg;
      break;
    case 'Z':
      if (arg && !security_labels_available)
        report_error_message(
            0, _("warning: ignoring --context; it requires an SELinux-enabled kernel"));
      break;
    case preserve_context_option:
      if (!security_labels_available)
        report_error_message(
            0, _("WARNING: ignoring --preserve-context; this kernel is not SELinux-enabled"));
      break;
    case strip_program_option: r.strip_command = dup_string_or_die(arg); break;
    case help_option: install_usage(EXIT_SUCCESS);
    case version_option: print_version_and_exit();
    default: usage_error_exit();
  }
}

}  // namespace

install_request parse_request_or_exit(int argc, char** argv) {
  install_request r;
  int c;
  while ((c = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1)
    apply_option(r, c, optarg);
  // optind is now the index of the first operand: "install -v a b" has argc 4 and optind 2, which
  // leaves two operands.
  r.operand_count = argc - optind;
  r.operands = argv + optind;
  return r;
}

backup_type check_request_or_die(const install_request& r) {
  if (r.directory_form) {
    if (r.strip_requested)
      die_with_error_message(failure_exit_status, 0,
                             _("the strip option may not be used when installing a directory"));
    if (r.target_dir_arg)
      die_with_error_message(failure_exit_status, 0,
                             _("target directory not allowed when installing a directory"));
  }

  // -S alone also requests backups, and the control word is then still null. The suffix below is
  // settled even when no backups are made.
  backup_type type = r.backup_requested
                         ? backup_type_select(_("backup type"), r.backup_control_arg)
                         : no_backups;
  set_backup_suffix(r.backup_suffix_arg);

  int n = r.operand_count;
  // With -t or -d one operand is enough; otherwise a source and a destination are needed, so a
  // lone operand fails only in that case and is named in the message. open_target_or_die relies on
  // this check when it reads the last operand.
  if (n < (r.target_dir_arg || r.directory_form ? 1 : 2)) {
    if (n == 1)
      usage_error(_("missing destination file operand after %s"),
                  quote_file_name(r.operands[0]));
    usage_error(_("missing file operand"));
  }

  if (r.treat_dest_as_file) {
    if (r.target_dir_arg)
      die_with_error_message(
          failure_exit_status, 0,
          _("cannot combine --target-directory (-t) and --no-target-directory (-T)"));
    // For operands a b c the message names c, the first one too many.
    if (n > 2) usage_error(_("extra operand %s"), quote_file_name(r.operands[2]));
  }
  return type;
}
