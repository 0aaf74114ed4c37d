// The "[" form of the test program: a last operand "]" is required and
// removed, and what comes before it is evaluated as test evaluates it.
#include <gtest/gtest.h>

#include "test_program_support.h"

namespace {

void expect_bracket_cases(const std::vector<test_case>& cases) {
  for (const auto& locale : message_locales) expect_cases(cases, locale, {}, "[");
}

TEST(BracketForm, LastOperandMustBeTheClosingBracket) {
  expect_bracket_cases({
      {{}, 2, "missing «]»"},
      {{"x"}, 2, "missing «]»"},
      {{"x", "=", "x"}, 2, "missing «]»"},
      {{"]", "x"}, 2, "missing «]»"},
      {{"x", "]]"}, 2, "missing «]»"},
      {{"x", "] "}, 2, "missing «]»"},
      // No options either.
      {{"--help"}, 2, "missing «]»"},
      {{"--version"}, 2, "missing «]»"},
  });
}

// Each line reads as test reads the operands without the final "]": the
// counts that select the rules, the end of the general grammar and the
// operand named by "missing argument after" are those of the shorter list.
TEST(BracketForm, OperandsBeforeTheBracketAreEvaluatedAsByTest) {
  expect_bracket_cases({
      {{"]"}, 1},
      {{"", "]"}, 1},
      {{"x", "]"}, 0},
      {{"]", "]"}, 0},
      {{"-n", "]"}, 0},
      {{"-z", "]"}, 0},
      {{"!", "]"}, 0},
      {{"--help", "]"}, 0},
      {{"!", "", "]"}, 0},
      {{"!", "x", "]"}, 1},
      {{"-z", "", "]"}, 0},
      {{"x", "=", "x", "]"}, 0},
      {{"x", "!=", "x", "]"}, 1},
      {{"!", "x", "=", "y", "]"}, 0},
      {{"x", "-a", "y", "]"}, 0},
      {{"x", "-a", "", "]"}, 1},
      {{"(", "x", "-a", "", ")", "-o", "y", "]"}, 0},
      {{"12345678901234567890", "-gt", "9", "]"}, 0},
      {{"-d", "/", "]"}, 0},
      {{"-f", "/", "]"}, 1},
      {{"x", "-a", "]"}, 2, "missing argument after «-a»"},
      {{"a", "b", "]"}, 2, "missing argument after «b»"},
      {{"x", "]", "]"}, 2, "missing argument after «]»"},
      {{"x", "y", "z", "]"}, 2, "«y»: binary operator expected"},
      {{"(", "x", "-a", "y", "]"}, 2, "«)» expected"},
      {{"a", "b", "c", "d", "e", "]"}, 2, "extra argument «b»"},
      {{"1", "-eq", "x", "]"}, 2, "invalid integer «x»"},
  });
}

}  // namespace
