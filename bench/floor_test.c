/* The least any conforming `test -f FILE` must do: take the locale, bind
   the message domain, register closing of standard output, one stat. */
#include <libintl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static void close_stdout(void) {
  if (fclose(stdout) != 0) _exit(2);
}

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  bindtextdomain("tessaly", "/usr/share/locale");
  textdomain("tessaly");
  atexit(close_stdout);
  struct stat st;
  return !(argc > 1 && stat(argv[argc - 1], &st) == 0 && S_ISREG(st.st_mode));
}
