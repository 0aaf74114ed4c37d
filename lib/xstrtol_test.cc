/*
 * Checks xstrtoumax mostly through tables: each row gives a text, the expected status, value and
 * end offset, and check runs it with the base and suffix list of its test. The tests differ in the
 * suffix list: empty, with '0', without '0', or null. The last one checks that a base out of range
 * trips the assertion.
 */
#include "xstrtol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A start value that no valid row expects, so an invalid conversion that wrote to the output would
// be noticed.
constexpr uintmax_t untouched = 424242;

struct row {
  const char* text;
  xstrtol_status status;
  uintmax_t value;
  size_t end;  // offset of the first character not read
};

void check(const row& r, int base, const char* suffixes) {
  uintmax_t value = untouched;
  const char* end = nullptr;
  xstrtol_status status = xstrtoumax(r.text, &end, base, &value, suffixes);
  std::string where = std::string("\"") + r.text + "\" base " + std::to_string(base);
  EXPECT_EQ(status, r.status) << where;
  EXPECT_EQ(value, r.value) << where;
  // The end is not compared for invalid input, since a minus sign returns before it is written and
  // leaves the null pointer.
  if (r.status != xstrtol_invalid) {
    ASSERT_NE(end, nullptr) << where;
    EXPECT_EQ(static_cast<size_t>(end - r.text), r.end) << where;
  }
}

// The owner and group arguments of install: base 0, no suffix allowed.
TEST(Xstrtoumax, NoSuffixesAllowed) {
  const row rows[] = {
      {"1000", xstrtol_ok, 1000, 4},
      {"+5", xstrtol_ok, 5, 2},
      {"  \t5", xstrtol_ok, 5, 4},
      {"5 ", xstrtol_bad_suffix, 5, 1},
      {"010", xstrtol_ok, 8, 3},
      {"0x10", xstrtol_ok, 16, 4},
      {"0X1f", xstrtol_ok, 31, 4},
      {"0b101", xstrtol_ok, 5, 5},
      {"0B11", xstrtol_ok, 3, 4},
      {"0", xstrtol_ok, 0, 1},
      {"0x", xstrtol_bad_suffix, 0, 1},   // "0" read, the x is left over
      {"0b2", xstrtol_bad_suffix, 0, 1},  // no binary digit: octal zero
      {"09", xstrtol_bad_suffix, 0, 1},
      {"4294967295", xstrtol_ok, 4294967295u, 10},
      {"4294967296", xstrtol_ok, 4294967296u, 10},
      {"18446744073709551615", xstrtol_ok, UINTMAX_MAX, 20},
      {"18446744073709551616", xstrtol_overflow, UINTMAX_MAX, 20},
      {"99999999999999999999999x", xstrtol_bad_suffix_overflow, UINTMAX_MAX, 23},
      {"-1", xstrtol_invalid, untouched, 0},
      {"  -1", xstrtol_invalid, untouched, 0},
      {"", xstrtol_invalid, untouched, 0},
      {"   ", xstrtol_invalid, untouched, 0},
      {"+", xstrtol_invalid, untouched, 0},
      {"x", xstrtol_invalid, untouched, 0},
      {"5k", xstrtol_bad_suffix, 5, 1},
  };
  // An empty list differs from a null one: no character can match it, so trailing text is reported
  // as a bad suffix.
  for (const row& r : rows) check(r, 0, "");
}

TEST(Xstrtoumax, FixedBases) {
  // A prefix is read only where it fits the base: "0x10" in base 10 stops after the zero, and
  // "0b1" in base 8 does too. Base 1 passes the assertion but is refused during conversion.
  const struct {
    int base;
    row r;
  } rows[] = {
      {10, {"010", xstrtol_ok, 10, 3}},
      {10, {"0x10", xstrtol_bad_suffix, 0, 1}},
      {16, {"0x10", xstrtol_ok, 16, 4}},
      {16, {"ff", xstrtol_ok, 255, 2}},
      {2, {"0b101", xstrtol_ok, 5, 5}},
      {2, {"1012", xstrtol_bad_suffix, 5, 3}},
      {8, {"0b1", xstrtol_bad_suffix, 0, 1}},
      {36, {"zZ", xstrtol_ok, 35 * 36 + 35, 2}},
      {1, {"1", xstrtol_invalid, untouched, 0}},
  };
  for (const auto& r : rows) check(r.r, r.base, "");
}

TEST(Xstrtoumax, Suffixes) {
  // The '0' is no suffix here but the switch that permits "B", "D" or "iB" after a power letter.
  const char* allowed = "bkKMG0";
  // In "MB" the missing number counts as 1, giving 1000 * 1000. In " k" the suffix test sees the
  // space, not the k, so the text is invalid. 20000000000G saturates at the third multiplication
  // by 1024, yet its suffix is still consumed.
  const row rows[] = {
      {"4k", xstrtol_ok, 4096, 2},
      {"4kB", xstrtol_ok, 4000, 3},
      {"4KD", xstrtol_ok, 4000, 3},
      {"4KiB", xstrtol_ok, 4096, 4},
      {"4Ki", xstrtol_bad_suffix, 4096, 2},
      {"4kx", xstrtol_bad_suffix, 4096, 2},
      {"3M", xstrtol_ok, 3 << 20, 2},
      {"3MB", xstrtol_ok, 3000000, 3},
      {"2G", xstrtol_ok, uintmax_t{2} << 30, 2},
      {"2b", xstrtol_ok, 1024, 2},
      {"2bB", xstrtol_bad_suffix, 1024, 2},  // no second letter after b
      {"k", xstrtol_ok, 1024, 1},
      {"MB", xstrtol_ok, 1000000, 2},
      {"2T", xstrtol_bad_suffix, 2, 1},      // T is not allowed here
      {"20000000000G", xstrtol_overflow, UINTMAX_MAX, 12},
      {"20000000000Gx", xstrtol_bad_suffix_overflow, UINTMAX_MAX, 12},
      {"99999999999999999999k", xstrtol_overflow, UINTMAX_MAX, 21},
      {"0k", xstrtol_ok, 0, 2},
      {" k", xstrtol_invalid, untouched, 0},
  };
  for (const row& r : rows) check(r, 0, allowed);
}

TEST(Xstrtoumax, SecondLetterNeedsZeroAllowed) {
  // Without '0' in the list, "4kB" is 4 * 1024 with the B left over. "15E" still fits, as 15 *
  // 2^60 is below 2^64, while "16E" is exactly 2^64 and saturates.
  const row rows[] = {
      {"4kB", xstrtol_bad_suffix, 4096, 2},
      {"4KiB", xstrtol_bad_suffix, 4096, 2},
      {"5c", xstrtol_ok, 5, 2},
      {"5w", xstrtol_ok, 10, 2},
      {"5B", xstrtol_ok, 5120, 2},
      {"1Q", xstrtol_overflow, UINTMAX_MAX, 2},
      {"15E", xstrtol_ok, uintmax_t{15} << 60, 3},
      {"16E", xstrtol_overflow, UINTMAX_MAX, 3},
      {"5q", xstrtol_bad_suffix, 5, 1},  // allowed but no known scale
  };
  for (const row& r : rows) check(r, 10, "kKBcwQEq");
}

TEST(Xstrtoumax, WithoutSuffixListTrailingTextIsLeft) {
  uintmax_t value = 0;
  const char* end = nullptr;
  // With a null list the text after the number is no error; the caller finds it through the end
  // pointer.
  EXPECT_EQ(xstrtoumax("12abc", &end, 10, &value, nullptr), xstrtol_ok);
  EXPECT_EQ(value, 12u);
  EXPECT_STREQ(end, "abc");
  // A lone suffix needs a list that allows it. The null end pointer also checks that callers may
  // leave the end out.
  EXPECT_EQ(xstrtoumax("k", nullptr, 10, &value, nullptr), xstrtol_invalid);
  EXPECT_EQ(xstrtoumax("077", nullptr, 0, &value, nullptr), xstrtol_ok);
  EXPECT_EQ(value, 077u);
}

TEST(XstrtoumaxDeathTest, BadBaseAsserts) {
  uintmax_t value;
  // Both sides of the range are tried, 37 and -1. The tests need assertions compiled in; with
  // NDEBUG defined the calls would not die here.
  EXPECT_DEATH(xstrtoumax("1", nullptr, 37, &value, nullptr),
               "xstrtoumax.*0 <= strtol_base && strtol_base <= 36");
  EXPECT_DEATH(xstrtoumax("1", nullptr, -1, &value, nullptr),
               "0 <= strtol_base && strtol_base <= 36");
  // The report names the source relative to the tree, whatever directory
  // the tree was built in.
  EXPECT_DEATH(xstrtoumax("1", nullptr, 37, &value, nullptr), ": lib/xstrtol\\.cc:[0-9]+: ");
}

}  // namespace
