/* Preloaded into a program under test: when the program exits, writes to
   the file that TESSALY_EXIT_PROBE names what the process then had —
   each file it had mapped ("map PATH", once each) and the signals it
   catches ("caught HEX", the kernel's SigCgt mask) — so that a test sees,
   without mocking anything, whether a library was loaded or a signal
   handler installed. Nothing is written when the program ends otherwise
   (a signal, _exit). */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void copy_maps(FILE* out) {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == NULL) return;
  char line[8192], last[4096] = "";
  while (fgets(line, sizeof line, maps) != NULL) {
    char* path = strchr(line, '/');
    if (path == NULL) continue;
    path[strcspn(path, "\n")] = '\0';
    /* Each file's mappings come one after the other. */
    if (strcmp(path, last) == 0) continue;
    snprintf(last, sizeof last, "%s", path);
    fprintf(out, "map %s\n", path);
  }
  fclose(maps);
}

static void copy_caught(FILE* out) {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return;
  char line[512];
  while (fgets(line, sizeof line, status) != NULL) {
    char mask[64];
    if (sscanf(line, "SigCgt: %63s", mask) == 1) fprintf(out, "caught %s\n", mask);
  }
  fclose(status);
}

__attribute__((destructor)) static void report_at_exit(void) {
  const char* name = getenv("TESSALY_EXIT_PROBE");
  if (name == NULL) return;
  FILE* out = fopen(name, "w");
  if (out == NULL) return;
  copy_maps(out);
  copy_caught(out);
  fclose(out);
}
