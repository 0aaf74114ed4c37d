/* Runs a command once and prints its wall time in seconds, its peak
   resident memory in KiB and the bytes it passed through read-like calls
   (read, copy_file_range...): "SECONDS KIB BYTES". The command's status is
   ours. */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: copy_measure PROGRAM [ARGS...]\n");
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  /* Wait for the end without reaping, to read the child's counters. */
  siginfo_t info;
  if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0) return 2;
  clock_gettime(CLOCK_MONOTONIC, &end);
  char path[64], line[128];
  unsigned long long bytes_read = 0;
  snprintf(path, sizeof path, "/proc/%d/io", (int)pid);
  FILE* io = fopen(path, "r");
  while (io != NULL && fgets(line, sizeof line, io) != NULL)
    if (sscanf(line, "rchar: %llu", &bytes_read) == 1) break;
  if (io != NULL) fclose(io);
  int status;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  printf("%.6f %ld %llu\n", seconds, usage.ru_maxrss, bytes_read);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
