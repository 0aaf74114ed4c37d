/*
 * Replaces the X's of a template with random base-62 digits and hands each candidate to a try
 * function until one claims the name. temp_name_create picks that function from a kind, while
 * temp_name_try takes any function with its argument record. The try functions share one contract:
 * a non-negative result ends the search, EEXIST asks for another name, and a different errno ends
 * it in failure. Digits come from getrandom, or from the clocks when that fails.
 */
#include "temp_name.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "fd_safety.h"

const char temp_alphabet[63] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

namespace {

constexpr size_t alphabet_size = 62;
constexpr int digits_per_value = 10;
// The largest value below a multiple of 62^10: larger draws would make the
// low digit strings more likely than the others.
constexpr uint64_t largest_unbiased = 17625286683235144703u;
constexpr unsigned long attempts = 62ul * 62ul * 62ul;

// Base-62 digits drawn ten at a time from one 64-bit value.
struct random_digits {
  uint64_t value = 0;  // the digits not yet used
  uint64_t drawn = 0;  // the last value drawn, seed of the clock fall-back
  int left = 0;
};

// Chains on the previous draw, so that two calls which read the same clock times still have
// different input.
uint64_t mix_clocks(uint64_t value) {
  constexpr uint64_t multiplier = 2862933555777941757u;
  constexpr uint64_t increment = 3037000493u;
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  value = (value * multiplier + increment) ^ static_cast<uint64_t>(now.tv_sec);
  value = (value * multiplier + increment) ^ static_cast<uint64_t>(now.tv_nsec);
  value = (value * multiplier + increment) ^ static_cast<uint64_t>(clock());
  return value;
}

uint64_t draw_value(uint64_t previous) {
  for (;;) {
    uint64_t value;
    // GRND_NONBLOCK makes getrandom fail rather than wait for the kernel's pool to be ready. A
    // failure or a short read goes to the clocks, whose value skips the range check below.
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) return mix_clocks(previous);
    if (value <= largest_unbiased) return value;
  }
}

size_t next_digit(random_digits* digits) {
  if (digits->left == 0) {
    // The seed is drawn, not value: ten divisions by 62 leave at most 21 in value, too little to
    // mix from.
    digits->drawn = draw_value(digits->drawn);
    digits->value = digits->drawn;
    digits->left = digits_per_value;
  }
  size_t digit = static_cast<size_t>(digits->value % alphabet_size);
  digits->value /= alphabet_size;
  digits->left--;
  return digit;
}

temp_try_function try_function_of(temp_kind kind) {
  switch (kind) {
    case temp_kind_file: return try_create_file;
    case temp_kind_directory: return try_make_directory;
    case temp_kind_probe: break;
  }
  return try_name_free;
}

}  // namespace

int try_create_file(char* name, void* arg) {
  int flags = *static_cast<int*>(arg);
  // The access bits are cleared first, since O_WRONLY | O_RDWR would not mean O_RDWR. O_EXCL turns
  // an existing name, even a dangling link, into EEXIST.
  flags = (flags & ~(O_ACCMODE | O_CREAT | O_EXCL)) | O_RDWR | O_CREAT | O_EXCL;
  return open_above_stdio(name, flags, S_IRUSR | S_IWUSR);
}

int try_make_directory(char* name, void*) { return mkdir(name, S_IRWXU); }

int try_name_free(char* name, void*) {
  struct stat st;
  // lstat does not follow links, so a dangling one counts as taken. EOVERFLOW means that the entry
  // exists but its data does not fit the struct.
  if (lstat(name, &st) == 0 || errno == EOVERFLOW) {
    errno = EEXIST;
    return -1;
  }
  return errno == ENOENT ? 0 : -1;
}

int try_link(char* name, void* arg) {
  const link_try_args* a = static_cast<const link_try_args*>(arg);
  return linkat(a->source_dir, a->source_name, a->dest_dir, name, a->flags);
}

int try_symlink(char* name, void* arg) {
  const symlink_try_args* a = static_cast<const symlink_try_args*>(arg);
  return symlinkat(a->target, a->dest_dir, name);
}

int temp_name_try(char* tmpl, size_t suffix_length, void* arg, temp_try_function try_fn,
                  size_t x_count) {
  int saved_errno = errno;
  size_t length = strlen(tmpl);
  // Subtracting after the first comparison keeps the unsigned arithmetic from wrapping.
  if (length < x_count || length - x_count < suffix_length) {
    errno = EINVAL;
    return -1;
  }
  char* xs = tmpl + length - suffix_length - x_count;
  for (size_t i = 0; i < x_count; i++) {
    if (xs[i] != 'X') {
      errno = EINVAL;
      return -1;
    }
  }

  // Lives across attempts: with six X's the first name uses six of ten digits, the second the
  // other four and two from a new draw.
  random_digits digits;
  for (unsigned long attempt = 0; attempt < attempts; attempt++) {
    for (size_t i = 0; i < x_count; i++) xs[i] = temp_alphabet[next_digit(&digits)];
    int result = try_fn(tmpl, arg);
    if (result >= 0) {
      errno = saved_errno;
      return result;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int temp_name_try6(char* tmpl, size_t suffix_length, void* arg, temp_try_function try_fn) {
  return temp_name_try(tmpl, suffix_length, arg, try_fn, 6);
}

int temp_name_create(char* tmpl, size_t suffix_length, int flags, temp_kind kind,
                     size_t x_count) {
  return temp_name_try(tmpl, suffix_length, &flags, try_function_of(kind), x_count);
}

int temp_name_create6(char* tmpl, size_t suffix_length, int flags, temp_kind kind) {
  return temp_name_create(tmpl, suffix_length, flags, kind, 6);
}
