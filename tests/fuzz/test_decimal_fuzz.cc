// Integer operands of `test`: validation and comparison against a plain
// reference, and the rendering of lengths. The input holds two operands
// cut at a zero byte; eight more bytes, when present, are a length.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "cursor.h"
#include "decimal.h"
#include "fuzz_support.h"
#include "program_name.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }  // the C locale's blanks

// A valid operand's sign and digits without leading zeros, or false.
bool reference_parse(const std::string& token, bool* negative, std::string* digits) {
  size_t i = 0;
  while (i < token.size() && is_blank(token[i])) i++;
  *negative = false;
  // At most one sign is taken. In "+-5" the minus is then found where a digit must be, and the
  // token is refused.
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) *negative = token[i++] == '-';
  size_t first = i;
  while (i < token.size() && is_digit(token[i])) i++;
  // Blanks or a sign alone do not make a number.
  if (i == first) return false;
  *digits = token.substr(first, i - first);
  while (i < token.size() && is_blank(token[i])) i++;
  // Only blanks may follow the digits, so "1 2" is invalid.
  if (i != token.size()) return false;
  // 007 becomes 7. For all zeros the search gives npos, which erases the whole string, so zero is
  // the empty string.
  digits->erase(0, digits->find_first_not_of('0'));
  if (digits->empty()) *negative = false;  // -0 is 0
  return true;
}

int reference_compare(bool a_negative, const std::string& a, bool b_negative,
                      const std::string& b) {
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  // Without leading zeros the longer number is the larger, and at equal length byte order is
  // numeric order. This compares operands of any size without converting them.
  int order = a.size() != b.size() ? (a.size() < b.size() ? -1 : 1) : a.compare(b);
  order = order < 0 ? -1 : order > 0;
  // Among negatives the larger magnitude is the smaller number: for -12 and -5 the order is 1 and
  // the result -1.
  return a_negative ? -order : order;
}

int sign(int v) { return v < 0 ? -1 : v > 0; }

// The validated view of TOKEN, or null after the syntax-error exit.
const char* parse_or_null(const char* token) {
  const char* result = nullptr;
  // A status of -1 means that the call returned without exiting, and only then is the result used.
  int status = run_trapping_exit([&] { result = parse_integer_operand(token); });
  FUZZ_CHECK(status == -1 || status == syntax_error_status);
  return status == -1 ? result : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    init_program_name("test");
    ready = true;
  }
  // These bytes are not taken off the input: they serve again as the start of the operands below.
  if (size >= 8) {
    uint64_t n;
    memcpy(&n, data, 8);
    char buffer[length_text_size];
    char expected[32];
    snprintf(expected, sizeof expected, "%llu", static_cast<unsigned long long>(n));
    const char* text = length_as_decimal(n, buffer);
    FUZZ_CHECK(strcmp(text, expected) == 0);
    // The digits must end right at the end of the buffer, so a short number starts well inside it
    // and the returned pointer is the one to use.
    FUZZ_CHECK(text >= buffer && text + strlen(text) == buffer + length_text_size - 1);
    const char* again = parse_or_null(text);
    // A rendered length has no blank or sign to skip, so validation must return the very same
    // pointer, even for the largest 64-bit value.
    FUZZ_CHECK(again == text);
  }

  std::vector<std::string> pieces = split_on_nul(data, size);
  if (pieces.size() != 2) return 0;
  const std::string& a = pieces[0];
  const std::string& b = pieces[1];

  bool a_negative, b_negative;
  std::string a_digits, b_digits;
  bool a_valid = reference_parse(a, &a_negative, &a_digits);
  bool b_valid = reference_parse(b, &b_negative, &b_digits);
  const char* a_view = parse_or_null(a.c_str());
  const char* b_view = parse_or_null(b.c_str());
  FUZZ_CHECK((a_view != nullptr) == a_valid);
  FUZZ_CHECK((b_view != nullptr) == b_valid);
  if (!a_valid || !b_valid) return 0;
  // The view points into the token, which must therefore outlive it, and stops short of the end
  // because a valid operand has at least one digit.
  FUZZ_CHECK(a_view >= a.c_str() && a_view < a.c_str() + a.size());

  int expected = reference_compare(a_negative, a_digits, b_negative, b_digits);
  FUZZ_CHECK(sign(compare_decimal(a_view, b_view)) == expected);
  // Swapping the operands must flip the sign, and an operand must equal itself.
  FUZZ_CHECK(sign(compare_decimal(b_view, a_view)) == -expected);
  FUZZ_CHECK(compare_decimal(a_view, a_view) == 0);
  return 0;
}
