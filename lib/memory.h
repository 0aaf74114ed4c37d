// Allocation that never returns failure: exhaustion is reported as
// "memory exhausted" and ends the process with failure_exit_status.
#pragma once

#include <stddef.h>
#include <stdint.h>

[[noreturn]] void die_out_of_memory();

void* alloc_or_die(size_t n);
void* alloc_aligned_or_die(size_t alignment, size_t n);
void* alloc_array_or_die(size_t count, size_t element_size);
// A request of 0 bytes is made as 1 byte, so the result is never null.
void* resize_or_die(void* block, size_t n);
char* dup_string_or_die(const char* s);

// Grows BLOCK (may be null) holding *COUNT elements of ELEMENT_SIZE bytes by
// about half, by at least MIN_INCREMENT, to at most MAX_COUNT elements
// (negative: no maximum); the first allocation of a small array is 128
// bytes' worth. Stores the new count in *COUNT.
void* grow_array_or_die(void* block, int64_t* count, int64_t min_increment,
                        int64_t max_count, int64_t element_size);

// Typed forms, for readability at call sites.
template <typename T>
T* alloc_array_or_die(size_t count) {
  return static_cast<T*>(alloc_array_or_die(count, sizeof(T)));
}
