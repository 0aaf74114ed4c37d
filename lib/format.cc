/*
 * Does the work behind the formatting templates that needs no template parameters: recognising and
 * joining plain "%s" sequences, running the C library's engine for everything else, and writing
 * finished text to a stream.
 */
#include "format.h"

#include <limits.h>
#include <stdarg.h>
#include <string.h>

#include "memory.h"

namespace format_detail {

bool is_string_concatenation(const char* format, size_t count) {
  // A NUL in the first position ends the test before the second is read, so a format shorter than
  // COUNT directives is not overrun.
  for (size_t i = 0; i < count; i++, format += 2)
    if (format[0] != '%' || format[1] != 's') return false;
  return *format == '\0';
}

char* concatenate_strings(const char* const* strings, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; i++) {
    size_t len = strlen(strings[i]);
    // Saturating keeps a wrapped sum from looking small; it then fails the INT_MAX check below.
    if (__builtin_add_overflow(total, len, &total)) total = SIZE_MAX;
  }
  if (total > INT_MAX) {
    errno = EOVERFLOW;
    return nullptr;
  }
  char* result = static_cast<char*>(alloc_or_die(total + 1));
  char* p = result;
  for (size_t i = 0; i < count; i++) {
    size_t len = strlen(strings[i]);
    memcpy(p, strings[i], len);
    p += len;
  }
  *p = '\0';
  return result;
}

char* format_with_engine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* result = nullptr;
  int n = vasprintf(&result, format, args);
  va_end(args);
  if (n < 0) {
    if (errno == ENOMEM) die_out_of_memory();
    return nullptr;
  }
  return result;
}

}  // namespace format_detail

void stream_set_error(FILE* stream) { stream->_flags |= _IO_ERR_SEEN; }

int stream_write_formatted(FILE* stream, const char* text, int length) {
  size_t written = fwrite(text, 1, static_cast<size_t>(length), stream);
  return written < static_cast<size_t>(length) ? -1 : length;
}
