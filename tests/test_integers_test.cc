// The test program's integer operators: decimal text of any length.
#include <gtest/gtest.h>

#include "test_program_support.h"

namespace {

TEST(TestIntegers, Comparisons) {
  // The 30-digit values differ only in the last digit and lie far beyond 64 bits, so a conversion
  // to a machine integer or a double would lose the difference.
  const std::string big30 = "123456789012345678901234567890";
  const std::string big30_plus_one = "123456789012345678901234567891";
  const std::string big40 = "1234567890123456789012345678901234567890";
  // 10 against 9 fails if digits are compared as text, and a minus sign reverses the order of
  // magnitudes. In "-l -l -eq 2" the second "-l" is the measured string, two characters long.
  expect_cases({
      {{"5", "-eq", "5"}, 0},
      {{"+5", "-eq", "5"}, 0},
      {{"-5", "-eq", "-5"}, 0},
      {{" 5", "-eq", "5 "}, 0},
      {{"\t-0007\t", "-eq", "-7"}, 0},
      {{"00", "-eq", "0"}, 0},
      {{"0", "-eq", "-0"}, 0},
      {{"-0", "-eq", "000"}, 0},
      {{"-0", "-lt", "0"}, 1},
      {{"007", "-eq", "7"}, 0},
      {{" 12 ", "-eq", "12"}, 0},
      {{"-5", "-lt", "-4"}, 0},
      {{"-4", "-lt", "-5"}, 1},
      {{"10", "-gt", "9"}, 0},
      {{"9", "-gt", "10"}, 1},
      {{"-10", "-lt", "-9"}, 0},
      {{"-1", "-lt", "0"}, 0},
      {{"1", "-gt", "-0"}, 0},
      {{"12345678901234567890123", "-gt", "1"}, 0},
      {{"-12345678901234567890123", "-lt", "-1"}, 0},
      {{"18446744073709551616", "-gt", "18446744073709551615"}, 0},
      {{big30, "-lt", big30_plus_one}, 0},
      {{"-" + big30, "-gt", "-" + big30_plus_one}, 0},
      {{big40, "-eq", "+000" + big40}, 0},
      {{"3", "-ne", "4"}, 0},
      {{"3", "-ne", "3"}, 1},
      {{"3", "-le", "3"}, 0},
      {{"4", "-le", "3"}, 1},
      {{"3", "-ge", "3"}, 0},
      {{"2", "-ge", "3"}, 1},
      {{"3", "-lt", "3"}, 1},
      {{"3", "-gt", "3"}, 1},
      // "-l STRING" stands for the string's length, on either side.
      {{"-l", "abc", "-eq", "3"}, 0},
      {{"3", "-eq", "-l", "abc"}, 0},
      {{"-l", "abc", "-eq", "-l", "xyz"}, 0},
      {{"-l", "", "-eq", "0"}, 0},
      {{"-l", "123456789012", "-eq", "12"}, 0},
      {{"-l", "ab", "-lt", "-l", "abc"}, 0},
      {{"-l", "-l", "-eq", "2"}, 0},
      {{"!", "-l", "abc", "-eq", "3"}, 1},
      {{"-l", "abc", "-eq", "3", "-a", "4", "-eq", "-l", "abcd"}, 0},
  });
}

TEST(TestIntegers, InvalidOperands) {
  std::vector<test_case> cases;
  // Each value is pasted unchanged into the expected message, so the list may hold only text that
  // the diagnostic shows without escapes.
  for (const std::string bad : {"", " ", "+", "-", "+-5", "--5", "-+5", "5x", "5 5", "0x10",
                                "1e3", "1.0", "x5", " - 5"})
    cases.push_back({{bad, "-eq", "1"}, 2, "invalid integer «" + bad + "»"});
  // The tab is kept out of the loop because its message differs from its argument: the program
  // receives one tab byte but prints a backslash and a "t".
  cases.push_back({{"\t", "-eq", "1"}, 2, "invalid integer «\\t»"});
  cases.push_back({{"1", "-eq", "5x"}, 2, "invalid integer «5x»"});
  // The left operand is reported when both are invalid.
  cases.push_back({{"a", "-ne", "b"}, 2, "invalid integer «a»"});
  // A "-l STRING" operand is always a valid number, so the error falls on the other side, here the
  // right one.
  cases.push_back({{"-l", "abc", "-gt", "b"}, 2, "invalid integer «b»"});
  cases.push_back({{"a", "-gt", "-l", "b"}, 2, "invalid integer «a»"});
  // Only blanks may follow the digits: a newline is no blank.
  cases.push_back({{"5\n", "-eq", "5"}, 2, "invalid integer «5\\n»"});
  for (const auto& locale : message_locales) expect_cases(cases, locale);

  // A digit outside ASCII (fullwidth five) is no digit.
  for (const auto& locale : message_locales) {
    // Run directly because expect_cases() would demand the exact message; here the way the operand
    // is displayed is left open.
    run_result r = run_test({"\xEF\xBC\x95", "-eq", "5"}, locale);
    EXPECT_EQ(r.status, 2);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("test: invalid integer ", 0), 0u) << r.err;
  }
}

}  // namespace
