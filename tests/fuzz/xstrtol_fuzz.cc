// The numeric parser against a reference written from its rules: the
// number read as the system's conversion reads it (base prefixes 0x and 0b
// included), then at most one scaling suffix. The input is a base byte, a
// byte choosing the suffix set (bit 0 clear: none), the suffix set cut at
// a zero byte when there is one, and the text.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "xstrtol.h"

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base, so the digit loop stops here, at the terminator too.
  return 99;
}

// On overflow the value sticks at UINTMAX_MAX and the result is false. The zero test keeps the
// division valid, and zero times anything fits.
bool multiply(uintmax_t* value, uintmax_t by) {
  if (*value != 0 && by > UINTMAX_MAX / *value) {
    *value = UINTMAX_MAX;
    return false;
  }
  *value *= by;
  return true;
}

// STATUS is an int because flags are combined in it, and END is an offset into the text. With
// xstrtol_invalid the other two fields are not compared.
struct outcome {
  int status;
  uintmax_t value;
  size_t end;
};

outcome reference(const char* text, int base, const char* suffixes) {
  size_t i = 0;
  while (isspace(static_cast<unsigned char>(text[i]))) i++;
  if (text[i] == '-') return {xstrtol_invalid, 0, 0};
  if (text[i] == '+') i++;
  // A prefix counts only when a digit of its base follows: "0x" alone reads as 0 with the x left
  // over. The tests run left to right, so nothing past the terminator is read.
  auto prefixed = [&](char letter) {
    return text[i] == '0' && (text[i + 1] | 0x20) == letter &&
           digit_value(text[i + 2]) < (letter == 'x' ? 16 : 2);
  };
  if ((base == 0 || base == 16) && prefixed('x')) {
    base = 16;
    i += 2;
  } else if ((base == 0 || base == 2) && prefixed('b')) {
    base = 2;
    i += 2;
  } else if (base == 0) {
    // The leading 0 is not skipped and counts as a digit, so "0" alone is a valid number.
    base = text[i] == '0' ? 8 : 10;
  }
  size_t first = i;
  uintmax_t value = 0;
  int status = xstrtol_ok;
  for (; digit_value(text[i]) < base; i++) {
    unsigned digit = digit_value(text[i]);
    // The test comes before the multiplication, which would wrap. After an overflow the loop still
    // consumes digits, so that the end lies behind the whole number.
    if (status == xstrtol_ok && (value > (UINTMAX_MAX - digit) / base)) status = xstrtol_overflow;
    value = status == xstrtol_ok ? value * base + digit : UINTMAX_MAX;
  }
  if (i == first) {
    // A suffix with no number counts as 1, so "k" can give 1024. The test looks at the first byte
    // of the text, not at the position reached: in "+k" the plus itself would have to be in the
    // set.
    if (!suffixes || text[0] == '\0' || !strchr(suffixes, text[0])) return {xstrtol_invalid, 0, 0};
    value = 1;
    i = 0;
  } else if (!suffixes || text[i] == '\0') {
    return {status, value, i};
  } else if (!strchr(suffixes, text[i])) {
    // The number is still delivered, with the flag added and the end at the refused byte.
    return {status | xstrtol_bad_suffix, value, i};
  }

  char c = text[i];
  uintmax_t multiple = 1024;
  size_t length = 1;
  // A 0 in the suffix set allows the longer forms: 2kB is 2000 and 2KiB is 2048. An i without the
  // B is not taken and counts as trailing text.
  if (strchr("EGKMPQRTYZgkmt", c) && strchr(suffixes, '0')) {
    if (text[i + 1] == 'D' || text[i + 1] == 'B') {
      multiple = 1000;
      length = 2;
    } else if (text[i + 1] == 'i' && text[i + 2] == 'B') {
      length = 3;
    }
  }
  // A fixed factor, or a power of the multiple.
  uintmax_t factor = 1;
  int power = 0;
  const char* powers = "KMGTPEZYRQ";
  // Subtracting 32 turns the four lower-case letters into capitals. The place in POWERS gives the
  // exponent, so M, the second, is 1024 squared.
  const char* letter = strchr(powers, c == 'k' || c == 'm' || c == 'g' || c == 't' ? c - 32 : c);
  if (c == 'b') {
    factor = 512;
  } else if (c == 'B') {
    factor = 1024;
  } else if (c == 'w') {
    factor = 2;
  } else if (letter && c != '\0') {
    power = static_cast<int>(letter - powers) + 1;
  } else if (c != 'c') {
    // The c suffix passes with a factor of 1. Any other letter is refused here even though the set
    // allows it.
    return {status | xstrtol_bad_suffix, value, i};
  }
  bool fits = multiply(&value, factor);
  // The multiplication stands before the && so that it runs in each round, and an earlier failure
  // is still kept.
  for (int k = 0; k < power; k++) fits = multiply(&value, multiple) && fits;
  if (!fits) status |= xstrtol_overflow;
  i += length;
  // At most one suffix is taken. Whatever follows it sets the flag, but the scaled value stands.
  if (text[i] != '\0') status |= xstrtol_bad_suffix;
  return {status, value, i};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  byte_reader in{data, size};
  int base = in.take() % 37;
  bool with_suffixes = in.take() & 1;
  std::string suffixes;
  if (with_suffixes) {
    const uint8_t* zero = static_cast<const uint8_t*>(memchr(in.data, 0, in.size));
    if (!zero) return 0;
    suffixes.assign(reinterpret_cast<const char*>(in.data), zero - in.data);
    // The size is reduced first, because the subtraction needs the old start of the data.
    in.size -= zero - in.data + 1;
    in.data = zero + 1;
  }
  std::string text(reinterpret_cast<const char*>(in.data), in.size);
  text = text.c_str();
  if (base == 1) base = 0;  // base 1 is outside the contract

  const char* end = nullptr;
  // A recognizable starting value shows whether an invalid number leaves the caller's variable
  // untouched.
  uintmax_t value = 0x5a5a5a5a5a5a5a5a;
  xstrtol_status status =
      xstrtoumax(text.c_str(), &end, base, &value, with_suffixes ? suffixes.c_str() : nullptr);
  outcome expected = reference(text.c_str(), base, with_suffixes ? suffixes.c_str() : nullptr);
  FUZZ_CHECK(status == expected.status);
  if (status == xstrtol_invalid) {
    FUZZ_CHECK(value == 0x5a5a5a5a5a5a5a5a);
    return 0;
  }
  FUZZ_CHECK(value == expected.value);
  FUZZ_CHECK(end == text.c_str() + expected.end);
  return 0;
}
