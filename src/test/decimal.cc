/*
 * Validates integer operands and orders them as text, without converting them. compare_decimal
 * relies on the form that parse_integer_operand has checked, and length_as_decimal writes counts
 * in that form.
 */
#include "decimal.h"

#include <ctype.h>

#include "cursor.h"
#include "quote.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return isblank(static_cast<unsigned char>(c)) != 0; }

// Skips the sign and the leading zeros; sets *NEGATIVE.
const char* magnitude(const char* number, bool* negative) {
  *negative = *number == '-';
  if (*negative) number++;
  while (*number == '0') number++;
  return number;
}

size_t digit_count(const char* p) {
  size_t n = 0;
  while (is_digit(p[n])) n++;
  return n;
}

}  // namespace

const char* parse_integer_operand(const char* token) {
  const char* p = token;
  while (is_blank(*p)) p++;
  const char* start;
  if (*p == '+') {
    // The "+" is dropped because magnitude skips only a "-". A second sign is no digit, so "+-5"
    // is refused.
    start = ++p;
  } else {
    start = p;
    if (*p == '-') p++;
  }
  if (is_digit(*p)) {
    while (is_digit(*p)) p++;
    while (is_blank(*p)) p++;
    if (*p == '\0') return start;
  }
  syntax_failure(N_("invalid integer %s"), quote_for_message(token));
}

int compare_decimal(const char* a, const char* b) {
  bool a_negative, b_negative;
  a = magnitude(a, &a_negative);
  b = magnitude(b, &b_negative);
  if (a_negative != b_negative) {
    if (!is_digit(*a) && !is_digit(*b)) return 0;  // -0 and 0
    return a_negative ? -1 : 1;
  }
  while (*a == *b && is_digit(*a)) {
    a++;
    b++;
  }
  int order;
  size_t a_left = digit_count(a);
  size_t b_left = digit_count(b);
  // With leading zeros and the equal prefix gone, more digits left means a larger magnitude: 120
  // against 13 leaves "20" and "3", so the order is 1, and -1 for -120 against -13.
  if (a_left != b_left)
    order = a_left < b_left ? -1 : 1;
  else if (a_left == 0)
    order = 0;
  else
    order = *a < *b ? -1 : 1;
  return a_negative ? -order : order;
}

char* length_as_decimal(uint64_t n, char buffer[length_text_size]) {
  char* p = buffer + length_text_size - 1;
  *p = '\0';
  // Runs once even for 0, which gives "0".
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return p;
}
