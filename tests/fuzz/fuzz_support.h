// Shared pieces of the fuzz targets: splitting an input into strings,
// property checks that stop the run, and a trap that turns the process
// exits of code under test into returns.
#pragma once

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

// Stops the run with a report when COND does not hold: libFuzzer keeps the
// input that did it.
#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                    \
    }                                                                             \
  } while (0)

// DATA cut at each zero byte; a trailing piece without one counts too.
inline std::vector<std::string> split_on_nul(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(static_cast<char>(data[i]));
    }
  }
  if (size != 0 && data[size - 1] != 0) pieces.push_back(piece);
  return pieces;
}

// A new private directory PREFIX.XXXXXX under $TMPDIR (or /tmp). A run
// that stops at a finding leaves it behind, which scripts/fuzz keeps in
// its build directory.
inline std::string make_scratch_dir(const char* prefix) {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) abort();
  return tmpl;
}

// Reads bytes from the front of an input, zero once it is used up.
struct byte_reader {
  const uint8_t* data;
  size_t size;

  uint8_t take() {
    if (size == 0) return 0;
    size--;
    return *data++;
  }
};

// The code under test ends the process on some inputs (a syntax error, a
// bad word). The target is linked with --wrap=exit, so that every exit call
// in it lands in exit_trap.cc: while a trap is armed, the call returns to
// the trap's setjmp point with the status plus one; otherwise the process
// ends normally.
extern jmp_buf* armed_exit_trap;

// Runs BODY; returns -1 when it returned, or the status it tried to exit
// with. BODY must not own anything that needs releasing on the way out.
template <typename Body>
int run_trapping_exit(Body body) {
  jmp_buf trap;
  jmp_buf* outer = armed_exit_trap;
  int caught = setjmp(trap);
  if (caught != 0) {
    armed_exit_trap = outer;
    return caught - 1;
  }
  armed_exit_trap = &trap;
  body();
  armed_exit_trap = outer;
  return -1;
}

// A function for exit hooks of the library (argument_exit_function): exits
// with status 1, which an armed trap catches.
[[noreturn]] void exit_with_failure();
