/* exec_series RUNS PROGRAM ARGS...: starts PROGRAM RUNS times one after the
   other, each awaited, and prints the mean wall time per run in
   microseconds. In every argument "@" stands for the number of the run
   (0, 1, ...), so that each run can work on a name of its own. A run that
   fails ends the series with status 1. */
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* ARG with each "@" replaced by RUN, in BUFFER (or ARG itself). */
static char* with_run(const char* arg, long run, char* buffer, size_t size) {
  if (strchr(arg, '@') == NULL) return (char*)arg;
  size_t n = 0;
  for (const char* p = arg; *p != '\0' && n + 24 < size; p++) {
    if (*p == '@')
      n += (size_t)snprintf(buffer + n, size - n, "%ld", run);
    else
      buffer[n++] = *p;
  }
  buffer[n] = '\0';
  return buffer;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s RUNS PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  long runs = strtol(argv[1], NULL, 10);
  int count = argc - 2;
  if (runs <= 0 || count > 64) return 2;
  static char buffers[64][512];
  char* args[65];
  /* The argument vectors are made before the clock starts. */
  char*** all = malloc(sizeof *all * (size_t)runs);
  if (all == NULL) return 2;
  for (long i = 0; i < runs; i++) {
    all[i] = malloc(sizeof(char*) * 65);
    if (all[i] == NULL) return 2;
    for (int a = 0; a < count; a++) {
      args[a] = with_run(argv[a + 2], i, buffers[a], sizeof buffers[a]);
      all[i][a] = args[a] == argv[a + 2] ? args[a] : strdup(args[a]);
    }
    all[i][count] = NULL;
  }
  double start = now();
  for (long i = 0; i < runs; i++) {
    pid_t pid;
    if (posix_spawn(&pid, all[i][0], NULL, NULL, all[i], environ) != 0) {
      perror(all[i][0]);
      return 1;
    }
    int status;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "exec_series: run %ld of %s failed\n", i, all[i][0]);
      return 1;
    }
  }
  printf("%.1f\n", (now() - start) / (double)runs * 1e6);
  return 0;
}
