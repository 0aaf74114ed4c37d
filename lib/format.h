// printf-style formatting with one rule of its own: a null pointer given for
// a string conversion prints "(NULL)". The templates below replace null
// string arguments before the C library's engine sees them; pass void* (not
// char*) for "%p". They take only what C variable arguments can carry
// (numbers, enumerations, typed pointers): a class object such as
// std::string would otherwise compile and be misread by the engine, and a
// bare nullptr would slip past the "(NULL)" rule.
#pragma once

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <type_traits>

namespace format_detail {

template <typename T>
inline T safe_arg(T value) {
  return value;
}
inline const char* safe_arg(const char* s) { return s ? s : "(NULL)"; }
inline const char* safe_arg(char* s) { return s ? s : "(NULL)"; }
inline const wchar_t* safe_arg(const wchar_t* s) { return s ? s : L"(NULL)"; }
inline const wchar_t* safe_arg(wchar_t* s) { return s ? s : L"(NULL)"; }

template <typename T>
inline constexpr bool is_printf_argument =
    std::is_scalar_v<std::decay_t<T>> && !std::is_null_pointer_v<std::decay_t<T>>;

template <typename T>
inline constexpr bool is_narrow_string =
    std::is_same_v<std::decay_t<T>, const char*> ||
    std::is_same_v<std::decay_t<T>, char*>;

// True when FORMAT is made only of COUNT "%s" directives back to back.
bool is_string_concatenation(const char* format, size_t count);

// Concatenates COUNT strings into a new block; null with EOVERFLOW when the
// total exceeds the largest int.
char* concatenate_strings(const char* const* strings, size_t count);

// The engine's own formatting into a new block (null on failure, errno set;
// exhaustion ends the process).
char* format_with_engine(const char* format, ...);

}  // namespace format_detail

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

// Formats into a new string released with free(); null with errno set when
// the result would be longer than the largest int or formatting fails.
template <typename... Args>
  requires(format_detail::is_printf_argument<Args> && ...)
char* format_new_string(const char* format, const Args&... args) {
  if constexpr ((format_detail::is_narrow_string<Args> && ...)) {
    if (format_detail::is_string_concatenation(format, sizeof...(Args))) {
      const char* strings[sizeof...(Args) + 1] = {
          format_detail::safe_arg(args)..., nullptr};
      return format_detail::concatenate_strings(strings, sizeof...(Args));
    }
  }
  return format_detail::format_with_engine(format,
                                           format_detail::safe_arg(args)...);
}

// Formats into a 2000-byte local buffer (a fresh allocation when longer) and
// writes the bytes with one block write. Returns the byte count, or -1
// (setting the stream's error indicator when formatting failed).
int stream_write_formatted(FILE* stream, const char* text, int length);
void stream_set_error(FILE* stream);

template <typename... Args>
  requires(format_detail::is_printf_argument<Args> && ...)
int stream_printf(FILE* stream, const char* format, const Args&... args) {
  char local[2000];
  int n = snprintf(local, sizeof local, format, format_detail::safe_arg(args)...);
  if (n < 0) {
    stream_set_error(stream);
    return -1;
  }
  if (static_cast<size_t>(n) < sizeof local)
    return stream_write_formatted(stream, local, n);
  char* big = format_detail::format_with_engine(
      format, format_detail::safe_arg(args)...);
  if (big == nullptr) {
    stream_set_error(stream);
    return -1;
  }
  int result = stream_write_formatted(stream, big, n);
  free(big);
  return result;
}

#pragma GCC diagnostic pop
