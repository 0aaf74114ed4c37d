// Quoting of operands in messages: locale quotation marks for message
// operands, shell quoting for file names. Results live in numbered slots
// until the same slot is used again.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum quoting_style : int {
  literal_quoting_style = 0,
  shell_quoting_style = 1,
  shell_always_quoting_style = 2,
  shell_escape_quoting_style = 3,
  shell_escape_always_quoting_style = 4,
  c_quoting_style = 5,
  c_maybe_quoting_style = 6,
  escape_quoting_style = 7,
  locale_quoting_style = 8,
  clocale_quoting_style = 9,
  custom_quoting_style = 10,
};

enum quoting_flags : int {
  drop_nul_bytes = 1,
  omit_outer_marks = 2,
};

// Length argument meaning "up to the terminating zero byte".
inline constexpr size_t quote_until_nul = SIZE_MAX;

struct quote_options {
  int quote_style = literal_quoting_style;
  int quote_flags = 0;
  uint32_t forced_chars[8] = {};  // bit c % 32 of word c / 32
  const char* open_mark = nullptr;
  const char* close_mark = nullptr;
};

// Adds byte C to the forced set of OPTIONS: it is escaped, or makes the
// outer marks appear, wherever it occurs.
void quote_force_char(quote_options* options, unsigned char c);

// The engine: writes at most SIZE bytes of TEXT (LENGTH bytes, or up to the
// zero byte with quote_until_nul) quoted in STYLE into BUFFER, adds a zero
// byte when there is room, and returns the full length; a SIZE of 0 only
// measures. FORCED_CHARS may be null; the marks are used by the custom style
// only. A style outside 0 to 10 aborts.
size_t quote_into_buffer(char* buffer, size_t size, const char* text,
                         size_t length, int style, int flags,
                         const uint32_t* forced_chars, const char* open_mark,
                         const char* close_mark);

// Quotes TEXT under OPTIONS (with drop_nul_bytes added) into slot N, which
// holds the result until it is used again. N must be 0 to INT_MAX - 1.
// errno is preserved.
const char* quote_in_slot(int n, const char* text, size_t length,
                          const quote_options* options);
// Operands of messages: the locale's quotation marks.
const char* quote_for_message(const char* text);
const char* quote_for_message_n(int n, const char* text);
// TEXT in STYLE, which must not be the custom style.
const char* quote_in_style_n(int n, int style, const char* text);
// File names: shell quoting a user can paste back ("shell-escape-always").
const char* quote_file_name(const char* text);
const char* quote_file_name_n(int n, const char* text);
// A file name followed by ": " in a message: marks only when needed, and
// always when the name holds a colon.
const char* quote_file_name_colon_n(int n, const char* text);
