// The test program's entry and expression grammar, run as a user would.
#include <gtest/gtest.h>

#include "test_program_support.h"

namespace {

// Yields n separate arguments, so repeated("!", 5) is five one-character operands, not one
// "!!!!!". The count must not be negative, because it converts to the vector's unsigned size.
std::vector<std::string> repeated(const std::string& token, int n) {
  return std::vector<std::string>(n, token);
}

// Concatenates the parts in the order given. A single token has to be wrapped as a list, as in
// {"x"}, to sit beside the output of repeated().
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(TestEntry, OperandCountAndStatuses) {
  // Status 0 means true, 1 false and 2 an error; a row without a message also demands an empty
  // standard error. A lone operand is only tested for being non-empty, which is why "--help", "!"
  // and "(" are true.
  expect_cases({
      {{}, 1},
      {{""}, 1},
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{"]"}, 0},
      {{"-n"}, 0},
      {{"-z"}, 0},
      {{"!"}, 0},
      {{"("}, 0},
      {{"x", "]"}, 2, "missing argument after «]»"},
      {{"a", "b"}, 2, "missing argument after «b»"},
      {{"a", "b", "c", "d", "e"}, 2, "extra argument «b»"},
      // A true expression followed by a stray token is still an error.
      {{"-n", "x", "-a", "y", "z"}, 2, "extra argument «z»"},
  });
}

TEST(TestEntry, ClosedStandardOutputKeepsTheStatus) {
  // True, false and error each get a row, since none of the three statuses may change when output
  // is closed. run_test() replaces only the environment in its copy of the options, so this
  // setting survives.
  run_options closed;
  closed.close_stdout = true;
  expect_cases({{{"x"}, 0}, {{""}, 1}, {{"a", "b"}, 2, "missing argument after «b»"}}, "C",
               closed);
}

TEST(TestGrammar, CountRulesAndPrecedence) {
  // With three operands a binary operator in the middle wins over "!" and parentheses: "! = x"
  // compares two unequal strings and gives 1. "-a" binds tighter than "-o": in x -o y -a "" the
  // right side is false but x keeps the whole true, where grouping from the left would give 1.
  expect_cases({
      {{"!", ""}, 0},
      {{"!", "x"}, 1},
      {{"=", "=", "="}, 0},
      {{"!", "=", "x"}, 1},
      {{"-l", "=", "-l"}, 0},
      {{"(", "x", ")"}, 0},
      {{"(", "", ")"}, 1},
      {{"!", "!", "x"}, 0},
      {{"x", "-a", ""}, 1},
      {{"", "-o", "x"}, 0},
      {{"=", "-a", "="}, 0},
      {{"", "-o", "-o", "=", "-o"}, 0},
      {{"!", "", "-a", "x"}, 0},
      {{"!", "x", "=", "x"}, 1},
      {{"!", "(", "x", ")"}, 1},
      {{"(", "!", "x", ")"}, 1},
      {{"(", "-z", "", ")"}, 0},
      {{"(", "x", "-a", "", ")"}, 1},
      {{"x", "-a", "y", "-o", ""}, 0},
      {{"", "-a", "y", "-o", "x"}, 0},
      {{"x", "-o", "y", "-a", ""}, 0},
      {{"", "-o", "", "-a", "x"}, 1},
      {{"!", "x", "-o", "!", ""}, 0},
      {{"!", "!", "x", "-a", "!", "!", "y"}, 0},
      {{"!", "(", "x", "-a", "", ")", "-a", "y"}, 0},
      {{"(", "x", "-a", "y", ")", "-o", ""}, 0},
      {{"(", "x", ")", "-a", "(", "y", ")"}, 0},
      {{"(", "(", "a", "-a", "b", "-a", "c", ")", ")"}, 0},
      {{"(", "(", "a", "-a", "", "-a", "c", ")", ")"}, 1},
      {{"(", "x", "=", "x", "-o", "", ")", "-a", "!", "(", "", ")"}, 0},
      // "!!" and "!x" are plain strings; "-a" and "-o" can be operands.
      {{"!!", "-a", "!x"}, 0},
      {{"-a", "=", "-a", "-a", "-o", "=", "-o"}, 0},
  });
}

// Every primary is evaluated: a late error is reported even when the
// value is known.
TEST(TestGrammar, NoShortCircuit) {
  // In the first row x alone would give 0, and in the second the empty string alone would give 1.
  // Status 2 shows that the right side was still evaluated.
  expect_cases({
      {{"x", "-o", "1", "-eq", "y"}, 2, "invalid integer «y»"},
      {{"", "-a", "-q", "x"}, 2, "«-q»: unary operator expected"},
  });
}

TEST(TestGrammar, SyntaxErrors) {
  // Four "!" are valid: the last is a plain non-empty string, and three negations of true give 1.
  // With five, the last one is taken as an operator too and lacks its operand.
  std::vector<test_case> cases = {
      {{"(", "x"}, 2, "missing argument after «x»"},
      {{"(", "x", "y"}, 2, "«x»: binary operator expected"},
      {{"a", "<", "b"}, 2, "«<»: binary operator expected"},
      {{"a", "-lt", "b", "c"}, 2, "invalid integer «a»"},
      {{"x", "-a"}, 2, "missing argument after «-a»"},
      {{"x", "-a", "y", "-a"}, 2, "missing argument after «-a»"},
      {{"x", "-o", "y", "-o"}, 2, "missing argument after «-o»"},
      {{"x", "-a", "!"}, 2, "missing argument after «!»"},
      {{"!", "!", "!", "!"}, 1},
      {repeated("!", 5), 2, "missing argument after «!»"},
      {{"x", "-a", "("}, 2, "missing argument after «(»"},
      {{"x", "-a", "-n"}, 2, "missing argument after «-n»"},
      {{"(", "(", "x", ")", ")"}, 2, "missing argument after «)»"},
      {{"(", "x", "y", "z", "w", ")"}, 2, "«)» expected, found «y»"},
      {{"(", "x", "-a", "y", "w"}, 2, "«)» expected, found «w»"},
      {{"(", "x", "-a", "y"}, 2, "«)» expected"},
      {{"(", "(", "x", "-a", "y", ")", "-o", "z"}, 2, "«)» expected"},
      {{"-n", "-a", "-n"}, 2, "extra argument «-n»"},
      {{"(", "x", ")", ")"}, 2, "missing argument after «)»"},
      {{"(", "x", ")", "-a", "y", ")"}, 2, "extra argument «)»"},
      {{"-a", "x"}, 2, "«-a»: unary operator expected"},
      {{"-o", "x"}, 2, "«-o»: unary operator expected"},
      {{"-", "x"}, 2, "missing argument after «x»"},
      {{"--", "x"}, 2, "«--»: unary operator expected"},
      {{"x", "-a", "-Q", "y"}, 2, "«-Q»: unary operator expected"},
      // The operator is checked before its missing operand.
      {{"x", "-a", "-q"}, 2, "«-q»: unary operator expected"},
      {{"-l", "a", "-nt", "b"}, 2, "-nt does not accept -l"},
      {{"a", "-ot", "-l", "b"}, 2, "-ot does not accept -l"},
      {{"-l", "a", "-ef", "-l", "b"}, 2, "-ef does not accept -l"},
      // Operands are shown through the quoting engine, escapes and all.
      {{"a", "b\nc"}, 2, "missing argument after «b\\nc»"},
      {{"a", "b\nc", "d"}, 2, "«b\\nc»: binary operator expected"},
  };
  // The «» marks are placeholders that diagnostic() replaces with each locale's own quotation
  // marks, so one table serves both.
  for (const auto& locale : message_locales) expect_cases(cases, locale);
}

// Nesting is bounded only by the argument vector; no depth may crash.
TEST(TestGrammar, DeepNestingAndLongChains) {
  const int depth = 60000;
  // The two cores differ only in the middle operand, so the same nesting must carry out both a
  // true and a false result.
  const std::vector<std::string> core = {"a", "-a", "b", "-a", "c"};
  const std::vector<std::string> false_core = {"a", "-a", "", "-a", "c"};
  std::vector<std::string> and_chain = {"x"}, or_chain = {""};
  // Each pass adds two arguments, leaving 120001 in each chain. All operands of the "-a" chain are
  // non-empty, so it is true; all those of the "-o" chain are empty, so it is false.
  for (int i = 0; i < 60000; i++) {
    and_chain.insert(and_chain.end(), {"-a", "x"});
    or_chain.insert(or_chain.end(), {"-o", ""});
  }
  std::vector<std::string> not_groups;
  // The number of negated groups is odd on purpose: 30001 negations turn the true core false, and
  // the tail's -o "" leaves it false, giving 1. An even number would give 0.
  for (int i = 0; i < 30001; i++) not_groups.insert(not_groups.end(), {"!", "("});
  std::vector<std::string> tail = {"-o", ""};

  // Parity decides the "!" rows: 100000 negations of x give true, 99999 give false. The
  // parenthesis rows try an exact match, one closing too few and one too many, each with its own
  // message.
  expect_cases({
      {repeated("(", 100000), 2, "«(»: binary operator expected"},
      {joined({repeated("(", depth), core, repeated(")", depth)}), 0},
      {joined({repeated("(", depth), false_core, repeated(")", depth)}), 1},
      {joined({repeated("(", depth), core, repeated(")", depth - 1)}), 2, "«)» expected"},
      {joined({repeated("(", depth), core, repeated(")", depth), {")"}}), 2,
       "extra argument «)»"},
      {joined({not_groups, core, repeated(")", 30001), tail}), 1},
      {joined({repeated("!", 100000), {"x"}}), 0},
      {joined({repeated("!", 99999), {"x"}}), 1},
      {repeated("!", 100000), 2, "missing argument after «!»"},
      {and_chain, 0},
      {or_chain, 1},
  });
}

}  // namespace
