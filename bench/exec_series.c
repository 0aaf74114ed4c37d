/* exec_series RUNS PROGRAM ARGS... [--- PROGRAM2 ARGS2...]: starts PROGRAM
   RUNS times one after the other, each awaited, and prints the mean and
   the median wall time per run in microseconds. With a second command the
   two take turns, run by run, so that both meet the same load, and both
   figures of each are printed on one line. In every argument "@" stands
   for the number of the run (0, 1, ...), so that each run can work on a
   name of its own. A run that fails ends the series with status 1. */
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

/* ARG with each "@" replaced by RUN, as a new string (or ARG itself). */
static char* with_run(char* arg, long run) {
  if (strchr(arg, '@') == NULL) return arg;
  char buffer[4096];
  size_t n = 0;
  for (const char* p = arg; *p != '\0' && n + 24 < sizeof buffer; p++) {
    if (*p == '@')
      n += (size_t)snprintf(buffer + n, sizeof buffer - n, "%ld", run);
    else
      buffer[n++] = *p;
  }
  buffer[n] = '\0';
  return strdup(buffer);
}

/* The argument vectors of COUNT words from WORDS, one for each run, made
   before the clock starts. */
static char*** vectors(char** words, int count, long runs) {
  char*** all = malloc(sizeof *all * (size_t)runs);
  if (all == NULL) exit(2);
  for (long i = 0; i < runs; i++) {
    all[i] = malloc(sizeof(char*) * (size_t)(count + 1));
    if (all[i] == NULL) exit(2);
    for (int a = 0; a < count; a++) all[i][a] = with_run(words[a], i);
    all[i][count] = NULL;
  }
  return all;
}

static double run_once(char** argv, long i) {
  double start = now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], NULL, NULL, argv, environ) != 0) {
    perror(argv[0]);
    exit(1);
  }
  int status;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "exec_series: run %ld of %s failed\n", i, argv[0]);
    exit(1);
  }
  return (now() - start) * 1e6;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static void print_figures(double* times, long runs) {
  double sum = 0;
  for (long i = 0; i < runs; i++) sum += times[i];
  qsort(times, (size_t)runs, sizeof *times, by_value);
  printf("%.1f %.1f", sum / (double)runs, times[runs / 2]);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s RUNS PROGRAM [ARG...] [--- PROGRAM2 [ARG...]]\n", argv[0]);
    return 2;
  }
  long runs = strtol(argv[1], NULL, 10);
  if (runs <= 0) return 2;
  int first = 2, count1 = argc - 2, second = 0, count2 = 0;
  for (int a = 2; a < argc; a++) {
    if (strcmp(argv[a], "---") == 0) {
      count1 = a - 2;
      second = a + 1;
      count2 = argc - second;
      break;
    }
  }
  if (count1 == 0 || (second != 0 && count2 == 0)) return 2;
  char*** one = vectors(argv + first, count1, runs);
  char*** two = second != 0 ? vectors(argv + second, count2, runs) : NULL;
  double* times1 = malloc(sizeof(double) * (size_t)runs);
  double* times2 = malloc(sizeof(double) * (size_t)runs);
  if (times1 == NULL || times2 == NULL) return 2;
  for (long i = 0; i < runs; i++) {
    times1[i] = run_once(one[i], i);
    if (two != NULL) times2[i] = run_once(two[i], i);
  }
  print_figures(times1, runs);
  if (two != NULL) {
    printf(" ");
    print_figures(times2, runs);
  }
  printf("\n");
  return 0;
}
