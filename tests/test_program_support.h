// Shared by the command-line tests of the test program (and of its "["
// form): running it and writing its expected diagnostics.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

// The locales whose message quotation marks the tests check.
inline const std::vector<std::string> message_locales = {"C", "C.UTF-8"};

// TEXT between the quotation marks that LOCALE uses for message operands.
inline std::string quoted(const std::string& locale, const std::string& text) {
  if (locale == "C") return "'" + text + "'";
  return "\xE2\x80\x98" + text + "\xE2\x80\x99";
}

// PATTERN with every «operand» quoted for LOCALE, as one diagnostic line of
// PROGRAM.
inline std::string diagnostic(const std::string& locale, const std::string& pattern,
                              const std::string& program = "test") {
  if (pattern.empty()) return "";
  std::string out = program + ": ";
  static const std::string open = "\xC2\xAB", close = "\xC2\xBB";
  size_t pos = 0;
  while (pos < pattern.size()) {
    size_t start = pattern.find(open, pos);
    if (start == std::string::npos) {
      out += pattern.substr(pos);
      break;
    }
    size_t end = pattern.find(close, start);
    out += pattern.substr(pos, start - pos);
    out += quoted(locale, pattern.substr(start + open.size(), end - start - open.size()));
    pos = end + close.size();
  }
  return out + "\n";
}

inline run_result run_test(const std::vector<std::string>& args, const std::string& locale = "C",
                           run_options options = {}, const std::string& program = "test") {
  options.env = locale_env(locale);
  return run_program(program, args, options);
}

// Printable form of an argument list for failure messages.
inline std::string show_args(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "[" : " [") + a + "]";
  return s;
}

// One command line, its exit status and its diagnostic (a pattern for
// diagnostic(); empty for none).
struct test_case {
  std::vector<std::string> args;
  int status;
  std::string message = "";
};

// Runs every case as PROGRAM in LOCALE; standard output must stay empty.
inline void expect_cases(const std::vector<test_case>& cases, const std::string& locale = "C",
                         const run_options& options = {}, const std::string& program = "test") {
  for (const auto& c : cases) {
    run_result r = run_test(c.args, locale, options, program);
    SCOPED_TRACE(locale + ":" + show_args(c.args));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, diagnostic(locale, c.message, program));
    EXPECT_EQ(r.out, "");
  }
}
