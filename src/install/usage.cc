#include "usage.h"

#include <stdio.h>
#include <stdlib.h>

#include "format.h"
#include "gettext.h"
#include "help_footer.h"
#include "program_name.h"

void usage_error_exit() { install_usage(EXIT_FAILURE); }

void install_usage(int status) {
  const char* name = diag_program_name;
  if (status != 0) {
    stream_printf(stderr, _("Try '%s --help' for more information.\n"), name);
    exit(status);
  }
  stream_printf(stdout, _("\
Usage: %s [OPTION]... [-T] SOURCE DEST\n\
  or:  %s [OPTION]... SOURCE... DIRECTORY\n\
  or:  %s [OPTION]... -t DIRECTORY SOURCE...\n\
  or:  %s [OPTION]... -d DIRECTORY...\n"),
                name, name, name, name);
  fputs(_("\n\
This install program copies files (often just compiled) into destination\n\
locations you choose.  If you want to download and install a ready-to-use\n\
package on a Vesk/Linux system, you should instead be using a package manager\n\
like yum(1) or apt-get(1).\n\
\n\
In the first three forms, copy SOURCE to DEST or multiple SOURCE(s) to\n\
the existing DIRECTORY, while setting permission modes and owner/group.\n\
In the 4th form, create all components of the given DIRECTORY(ies).\n"),
        stdout);
  fputs(_("\nMandatory arguments to long options are mandatory for short options too.\n"),
        stdout);
  fputs(_("\
      --backup[=CONTROL]  make a backup of each existing destination file\n\
  -b                  like --backup but does not accept an argument\n\
  -c                  (ignored)\n\
  -C, --compare       compare content of source and destination files, and\n\
                        if no change to content, ownership, and permissions,\n\
                        do not modify the destination at all\n\
  -d, --directory     treat all arguments as directory names; create all\n\
                        components of the specified directories\n"),
        stdout);
  fputs(_("\
  -D                  create all leading components of DEST except the last,\n\
                        or all components of --target-directory,\n\
                        then copy SOURCE to DEST\n"),
        stdout);
  fputs(_("\
      --debug         explain how a file is copied.  Implies -v\n"),
        stdout);
  fputs(_("\
      --fsync         put each file on disk before it takes its name, and\n\
                        every name made and directory created before exit\n"),
        stdout);
  fputs(_("\
  -g, --group=GROUP   set group ownership, instead of process' current group\n\
  -m, --mode=MODE     set permission mode (as in chmod), instead of rwxr-xr-x\n\
  -o, --owner=OWNER   set ownership (super-user only)\n"),
        stdout);
  fputs(_("\
  -p, --preserve-timestamps   apply access/modification times of SOURCE files\n\
                        to corresponding destination files\n\
  -s, --strip         strip symbol tables\n\
      --strip-program=PROGRAM  program used to strip binaries\n\
  -S, --suffix=SUFFIX  override the usual backup suffix\n\
  -t, --target-directory=DIRECTORY  copy all SOURCE arguments into DIRECTORY\n\
  -T, --no-target-directory  treat DEST as a normal file\n"),
        stdout);
  fputs(_("\
  -v, --verbose       print the name of each created file or directory\n"),
        stdout);
  fputs(_("\
      --preserve-context  preserve SELinux security context\n\
  -Z                      set SELinux security context of destination\n\
                            file and each created directory to default type\n\
      --context[=CTX]     like -Z, or if CTX is specified then set the\n\
                            SELinux or SMACK security context to CTX\n"),
        stdout);
  fputs(_("      --help        display this help and exit\n"), stdout);
  fputs(_("      --version     output version information and exit\n"), stdout);
  fputs(_("\n\
The backup suffix is '~', unless set with --suffix or SIMPLE_BACKUP_SUFFIX.\n\
The version control method may be selected via the --backup option or through\n\
the VERSION_CONTROL environment variable.  Here are the values:\n\
\n"),
        stdout);
  fputs(_("\
  none, off       never make backups (even if --backup is given)\n\
  numbered, t     make numbered backups\n\
  existing, nil   numbered if numbered backups exist, simple otherwise\n\
  simple, never   always make simple backups\n"),
        stdout);
  print_help_footer("install");
  exit(status);
}
