/*
 * Converts text to uintmax_t and applies an optional size suffix, collecting overflow and
 * bad-suffix bits in one status. xstrtoumax rejects a minus sign, lets convert_unsigned read the
 * digits, then looks up the suffix and multiplies through scale. errno carries the outcome of
 * convert_unsigned, so it must be cleared beforehand.
 */
#include "xstrtol.h"

#include <assert.h>
#include <ctype.h>
#include <errno.h>
#include <string.h>

namespace {

// Returns 36 for anything that is not a digit, the terminating null included. No base exceeds 36,
// so the test against the base also ends the digit loop.
int digit_value(char c) {
  if ('0' <= c && c <= '9') return c - '0';
  if ('a' <= c && c <= 'z') return c - 'a' + 10;
  if ('A' <= c && c <= 'Z') return c - 'A' + 10;
  return 36;
}

// strtoumax as the 2023 C revision defines it (the system library here
// predates the binary prefix): optional '+', then for base 0 a 0x/0X
// (hexadecimal), 0b/0B (binary) or 0 (octal) prefix; saturates with ERANGE.
// *END is TEXT when no digit was read.
uintmax_t convert_unsigned(const char* text, const char** end, int base) {
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) p++;
  if (*p == '+') p++;
  if (base == 1 || base > 36) {
    errno = EINVAL;
    *end = text;
    return 0;
  }
  // A prefix counts only when a digit of its base follows. In "0x" the zero is therefore read
  // alone and the end is left at the x. For octal the zero is not skipped, so that "0" still has a
  // digit.
  if (*p == '0') {
    char x = static_cast<char>(*(p + 1) | 0x20);
    if ((base == 0 || base == 16) && x == 'x' && digit_value(p[2]) < 16) {
      base = 16;
      p += 2;
    } else if ((base == 0 || base == 2) && x == 'b' && digit_value(p[2]) < 2) {
      base = 2;
      p += 2;
    } else if (base == 0) {
      base = 8;
    }
  } else if (base == 0) {
    base = 10;
  }

  const uintmax_t ubase = static_cast<uintmax_t>(base);
  const char* digits = p;
  uintmax_t value = 0;
  bool overflow = false;
  for (int d; (d = digit_value(*p)) < base; p++) {
    uintmax_t ud = static_cast<uintmax_t>(d);
    // Tests before multiplying, as unsigned arithmetic would wrap silently. For
    // 18446744073709551616 the last step compares 1844674407370955161 with (UINTMAX_MAX - 6) / 10
    // = 1844674407370955160 and overflows. The loop still runs on, so that the end lies after the
    // last digit.
    if (value > (UINTMAX_MAX - ud) / ubase) overflow = true;
    else value = value * ubase + ud;
  }
  if (p == digits) {
    *end = text;
    return 0;
  }
  *end = p;
  if (overflow) {
    errno = ERANGE;
    return UINTMAX_MAX;
  }
  return value;
}

// *VALUE times FACTOR to the POWER, saturating; true on overflow.
bool scale(uintmax_t* value, uintmax_t factor, int power) {
  bool overflow = false;
  for (; power > 0; power--) {
    if (*value > UINTMAX_MAX / factor) {
      *value = UINTMAX_MAX;
      overflow = true;
    } else {
      *value *= factor;
    }
  }
  return overflow;
}

}  // namespace

xstrtol_status xstrtoumax(const char* text, const char** end_out, int strtol_base,
                          uintmax_t* value_out, const char* suffixes) {
  assert(0 <= strtol_base && strtol_base <= 36);
  const char* local_end;
  const char** end = end_out ? end_out : &local_end;

  errno = 0;
  const char* q = text;
  while (isspace(static_cast<unsigned char>(*q))) q++;
  // Leaves *end_out unwritten, so callers must look at the status before using the end.
  if (*q == '-') return xstrtol_invalid;

  int status = xstrtol_ok;
  uintmax_t value = convert_unsigned(text, end, strtol_base);
  // The null test comes before strchr, which would otherwise find the terminator of the suffix
  // list.
  if (*end == text) {
    // A suffix alone stands for one unit of it.
    if (!suffixes || **end == '\0' || !strchr(suffixes, **end)) return xstrtol_invalid;
    value = 1;
  } else if (errno != 0) {
    if (errno != ERANGE) return xstrtol_invalid;
    status = xstrtol_overflow;
  }

  if (!suffixes || **end == '\0') {
    *value_out = value;
    return static_cast<xstrtol_status>(status);
  }
  char c = **end;
  if (!strchr(suffixes, c)) {
    *value_out = value;
    return static_cast<xstrtol_status>(status | xstrtol_bad_suffix);
  }

  uintmax_t base = 1024;
  int length = 1;
  // Only the power letters take a second letter, and only with '0' in the list. "4kB" gives 4 *
  // 1000 with length 2; "4Ki" lacks its B, keeps length 1 and ends as a bad suffix at the i.
  if (strchr("EGKMPQRTYZgkmt", c) && strchr(suffixes, '0')) {
    switch ((*end)[1]) {
      case 'B':
      case 'D':
        base = 1000;
        length = 2;
        break;
      case 'i':
        if ((*end)[2] == 'B') length = 3;
        break;
    }
  }

  int power;
  switch (c) {
    case 'b': base = 512; power = 1; break;
    case 'B': base = 1024; power = 1; break;
    case 'c': power = 0; break;
    case 'w': base = 2; power = 1; break;
    case 'K': case 'k': power = 1; break;
    case 'M': case 'm': power = 2; break;
    case 'G': case 'g': power = 3; break;
    case 'T': case 't': power = 4; break;
    case 'P': power = 5; break;
    case 'E': power = 6; break;
    case 'Z': power = 7; break;
    case 'Y': power = 8; break;
    case 'R': power = 9; break;
    case 'Q': power = 10; break;
    // The caller allowed the letter but it has no scale: the value stays unscaled and the end
    // stays on the letter.
    default:
      *value_out = value;
      return static_cast<xstrtol_status>(status | xstrtol_bad_suffix);
  }
  if (scale(&value, base, power)) status |= xstrtol_overflow;

  *end += length;
  if (**end != '\0') status |= xstrtol_bad_suffix;
  *value_out = value;
  return static_cast<xstrtol_status>(status);
}
