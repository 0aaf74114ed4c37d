/* The least any install of one file must do, for `install -m 644 SOURCE
   DEST`: take the locale (and bind the message domain, register an at-exit
   close of standard output, as every program of the suite does), open the
   source, create the destination exclusively, let the kernel copy the
   data, set the mode.
     -r  DEST exists and is replaced: the copy is made under a temporary
         name beside it and renamed over it
     -s PROGRAM  the copy is then stripped: PROGRAM runs with DEST as its
         argument and is awaited, and the mode is set after it

   usage: install_one_floor [-r] [-s PROGRAM] SOURCE DEST */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libintl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static void close_stdout(void) {
  if (fclose(stdout) != 0) _exit(1);
}

static int fail(const char* what, const char* name) {
  fprintf(stderr, "install_one_floor: %s %s: %s\n", what, name, strerror(errno));
  return 1;
}

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  bindtextdomain("tessaly", "/usr/share/locale");
  textdomain("tessaly");
  atexit(close_stdout);
  int replace = 0;
  const char* strip = NULL;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (strcmp(argv[i], "-r") == 0)
      replace = 1;
    else if (strcmp(argv[i], "-s") == 0 && i + 1 < argc)
      strip = argv[++i];
    else
      break;
  }
  if (argc - i != 2) {
    fprintf(stderr, "usage: install_one_floor [-r] [-s PROGRAM] SOURCE DEST\n");
    return 2;
  }
  const char* source = argv[i];
  const char* dest = argv[i + 1];
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.Ty%d", dest, (int)getpid());
  const char* made = replace ? temporary : dest;

  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("open", source);
  int out = open(made, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return fail("create", made);
  for (;;) {
    ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)1 << 30, 0);
    if (n == 0) break;
    if (n < 0) return fail("copying", source);
  }
  if (strip == NULL && fchmod(out, 0644) != 0) return fail("fchmod", made);
  if (close(out) != 0) return fail("close", made);
  close(in);
  if (replace && rename(temporary, dest) != 0) return fail("rename", dest);
  if (strip != NULL) {
    pid_t pid = fork();
    if (pid < 0) return fail("fork", strip);
    if (pid == 0) {
      execlp(strip, strip, dest, (char*)NULL);
      _exit(127);
    }
    int status;
    if (waitpid(pid, &status, 0) < 0 || status != 0) return fail("strip", dest);
    if (chmod(dest, 0644) != 0) return fail("chmod", dest);
  }
  return 0;
}
