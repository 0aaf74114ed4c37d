// Validating conversion of unsigned numbers with optional size suffixes.
#pragma once

#include <stdint.h>

// Bit 1 (overflow) and bit 2 (bad suffix) may combine.
enum xstrtol_status : int {
  xstrtol_ok = 0,
  xstrtol_overflow = 1,               // value saturated at UINTMAX_MAX
  xstrtol_bad_suffix = 2,             // unexpected text after the number
  xstrtol_bad_suffix_overflow = 3,
  xstrtol_invalid = 4,                // no number; *VALUE_OUT untouched
};

// Converts TEXT in STRTOL_BASE (0 to 36; 0 reads 0x, 0b and 0 prefixes),
// rejecting a minus sign. SUFFIXES lists the suffix characters allowed
// after the number (null: none are looked at; a trailing text is then
// left for the caller through END_OUT):
//   b 512, B 1024, c 1, w 2, and k/K, m/M, g/G, t/T, P, E, Z, Y, R, Q for
//   powers of 1024. When SUFFIXES contains '0' such a letter may be
//   followed by "B" or "D" (powers of 1000) or "iB" (powers of 1024).
// A suffix alone counts as one unit of it. END_OUT, when given, receives
// the position of the first character not read.
xstrtol_status xstrtoumax(const char* text, const char** end_out, int strtol_base,
                          uintmax_t* value_out, const char* suffixes);
