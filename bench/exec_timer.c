/* exec_timer RUNS PROGRAM ARGS...: starts PROGRAM RUNS times one after the
   other, each awaited, and prints the mean wall time per run in
   microseconds. The environment is passed on unchanged. */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s RUNS PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  long runs = strtol(argv[1], NULL, 10);
  if (runs <= 0) return 2;
  double start = now();
  for (long i = 0; i < runs; i++) {
    pid_t pid;
    if (posix_spawn(&pid, argv[2], NULL, NULL, argv + 2, environ) != 0) {
      perror(argv[2]);
      return 1;
    }
    int status;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return 1;
  }
  printf("%.1f\n", (now() - start) / (double)runs * 1e6);
  return 0;
}
