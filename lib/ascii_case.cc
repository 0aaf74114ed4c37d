/*
 * Compares two C strings byte by byte after lowering ASCII letters, whatever the locale.
 */
#include "ascii_case.h"

namespace {
unsigned char fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
}  // namespace

int ascii_case_compare(const char* a, const char* b) {
  if (a == b) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  unsigned char c1, c2;
  do {
    c1 = fold(*p++);
    c2 = fold(*q++);
  } while (c1 != 0 && c1 == c2);
  // Both bytes are unsigned, so 0xE9 against 'a' gives 136, not a negative.
  return c1 - c2;
}
