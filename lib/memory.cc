/*
 * Wraps the C allocators so that callers need no null checks: failures and size overflows end in
 * die_out_of_memory. Blocks come from the malloc family and are released with free().
 */
#include "memory.h"

#include <stdlib.h>
#include <string.h>

#include "diagnostics.h"
#include "exit_status.h"
#include "gettext.h"

void die_out_of_memory() {
  die_with_error_message(failure_exit_status, 0, _("memory exhausted"));
}

void* alloc_or_die(size_t n) {
  void* p = malloc(n);
  // malloc(0) may give null without failing; ask for one byte then.
  if (p == nullptr && (n != 0 || (p = malloc(1)) == nullptr))
    die_out_of_memory();
  return p;
}

void* alloc_aligned_or_die(size_t alignment, size_t n) {
  void* p = nullptr;
  if (posix_memalign(&p, alignment, n ? n : 1) != 0) die_out_of_memory();
  return p;
}

void* alloc_array_or_die(size_t count, size_t element_size) {
  size_t bytes;
  // A wrapped product would give a block far smaller than the caller expects.
  if (__builtin_mul_overflow(count, element_size, &bytes)) die_out_of_memory();
  return alloc_or_die(bytes);
}

void* resize_or_die(void* block, size_t n) {
  void* p = realloc(block, n ? n : 1);
  if (p == nullptr) die_out_of_memory();
  return p;
}

char* dup_string_or_die(const char* s) {
  size_t n = strlen(s) + 1;
  return static_cast<char*>(memcpy(alloc_or_die(n), s, n));
}

void* grow_array_or_die(void* block, int64_t* count, int64_t min_increment,
                        int64_t max_count, int64_t element_size) {
  const int64_t count_in = *count;
  int64_t grown;
  if (__builtin_add_overflow(count_in, count_in >> 1, &grown))
    grown = INT64_MAX;
  if (max_count >= 0 && grown > max_count) grown = max_count;

  int64_t bytes;
  int64_t limit = 0;
  if (__builtin_mul_overflow(grown, element_size, &bytes))
    limit = INT64_MAX;
  else if (bytes < 128)
    limit = 128;
  // Rounds down to whole elements: with 16-byte elements the 128-byte floor gives 8.
  if (limit != 0) {
    grown = limit / element_size;
    bytes = limit - limit % element_size;
  }

  int64_t base = count_in;
  if (block == nullptr) *count = 0;

  // Half may be too little: from 10 elements with an increment of 50, 15 is replaced by 60. Unlike
  // the step above, passing the maximum or overflowing here is fatal.
  if (grown - base < min_increment) {
    if (__builtin_add_overflow(base, min_increment, &grown) ||
        (max_count >= 0 && grown > max_count) ||
        __builtin_mul_overflow(grown, element_size, &bytes))
      die_out_of_memory();
  }

  void* p = realloc(block, static_cast<size_t>(bytes));
  // realloc to 0 bytes may free the block and return null, which is not exhaustion.
  if (p == nullptr && !(block != nullptr && bytes == 0)) die_out_of_memory();
  *count = grown;
  return p;
}
