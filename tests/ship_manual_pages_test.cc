// The manual pages: they format without warnings and document what the
// programs accept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"
#include "ship_support.h"
#include "temp_dir.h"

namespace {

std::string page(const std::string& name) { return build_file("doc/" + name + ".1"); }

// A roff line with font changes and quotes dropped, "\-" made "-" and
// blanks run together.
std::string plain(const std::string& roff) {
  std::string out;
  for (size_t i = 0; i < roff.size(); i++) {
    if (roff[i] == '\\' && i + 1 < roff.size()) {
      char c = roff[++i];
      if (c == '-') out += '-';
      else if (c == 'f' && i + 1 < roff.size()) i++;  // \fB, \fI, \fR, \fP
      else if (c == 'e') out += '\\';
      continue;
    }
    if (roff[i] == ' ' && (out.empty() || out.back() == ' ')) continue;
    if (roff[i] != '"') out += roff[i];
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The text a font macro line (.B, .BI, .BR, ...) sets: the arguments,
// quoted or not, joined with blanks by .B and .I and without by the
// alternating macros.
std::string macro_text(const std::string& line) {
  size_t space = line.find(' ');
  if (space == std::string::npos) return "";
  bool alternating = space == 3;
  std::vector<std::string> args;
  size_t i = space;
  while (i < line.size()) {
    if (line[i] == ' ') {
      i++;
    } else if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) end = line.size();
      args.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      size_t end = line.find(' ', i);
      if (end == std::string::npos) end = line.size();
      args.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  std::string text;
  for (const std::string& a : args) text += (text.empty() || alternating ? "" : " ") + a;
  return text;
}

// The tag lines of the indented paragraphs (".TP") of section SECTION.
std::vector<std::string> tags(const std::string& name, const std::string& section) {
  std::vector<std::string> result;
  bool in_section = false, tag_next = false;
  for (const std::string& line : lines_of(read_file(page(name)))) {
    if (line.rfind(".SH ", 0) == 0) {
      in_section = plain(line.substr(4)) == section;
      continue;
    }
    if (!in_section) continue;
    if (tag_next) {
      result.push_back(plain(line[0] == '.' ? macro_text(line) : line));
      tag_next = false;
    }
    if (line == ".TP") tag_next = true;
  }
  return result;
}

// The first word of each tag that starts like an option or operator.
std::set<std::string> first_words(const std::vector<std::string>& tag_lines) {
  std::set<std::string> words;
  for (const std::string& t : tag_lines) words.insert(t.substr(0, t.find(' ')));
  return words;
}

TEST(ManualPages, FormatWithoutWarnings) {
  // -ww: every warning, undefined macros and fonts included.
  std::string groff = find_on_path("groff");
  ASSERT_NE(groff, "") << "groff (package groff-base) is needed";
  for (const char* name : {"test", "install"}) {
    run_options options;
    options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    run_result r = run_program(groff, {"-ww", "-man", "-z", page(name)}, options);
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.err, "") << name;
  }
}

// The other common formatter reads them as well, its date included: no
// warnings from its strict check.
TEST(ManualPages, PassTheStrictCheck) {
  std::string mandoc = find_on_path("mandoc");
  if (mandoc.empty()) GTEST_SKIP() << "mandoc (package mandoc) is needed for the strict check";
  for (const char* name : {"test", "install"}) {
    run_options options;
    options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    run_result r = run_program(mandoc, {"-T", "lint", "-W", "warning", page(name)}, options);
    EXPECT_EQ(r.status, 0) << name << ": " << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "") << name;
  }
}

TEST(ManualPages, CarryThePackageAndVersion) {
  std::string footer = "\"" + package_setting("PACKAGE_NAME") + " " +
                       package_setting("PACKAGE_VERSION") + "\"";
  for (const char* name : {"test", "install"}) {
    std::string first = lines_of(read_file(page(name)))[0];
    EXPECT_NE(first.find(footer), std::string::npos) << first;
  }
}

// Every operator of test has an entry of its own.
TEST(ManualPages, TestPageListsEveryOperator) {
  std::set<std::string> unary;
  for (const char* section : {"FILE TESTS", "STRING TESTS"})
    for (const std::string& w : first_words(tags("test", section))) unary.insert(w);
  for (char letter : std::string("bcdefgGhkLnNOprsStuwxz"))
    EXPECT_EQ(unary.count(std::string("-") + letter), 1u) << letter;

  // Binary and combining operators are the second word of their tag.
  std::set<std::string> binary;
  for (const char* section :
       {"STRING TESTS", "INTEGER COMPARISONS", "FILE COMPARISONS", "COMBINING TESTS"})
    for (const std::string& t : tags("test", section)) {
      size_t space = t.find(' ');
      if (space == std::string::npos) continue;
      binary.insert(t.substr(space + 1, t.find(' ', space + 1) - space - 1));
    }
  for (const char* op : {"=", "==", "!=", "-eq", "-ne", "-lt", "-le", "-gt", "-ge", "-ef",
                         "-nt", "-ot", "-a", "-o"})
    EXPECT_EQ(binary.count(op), 1u) << op;
  EXPECT_EQ(first_words(tags("test", "COMBINING TESTS")).count("!"), 1u);
  EXPECT_EQ(first_words(tags("test", "COMBINING TESTS")).count("("), 1u);
  // The exit statuses.
  EXPECT_EQ(first_words(tags("test", "EXIT STATUS")), (std::set<std::string>{"0", "1", "2"}));
}

// The names a page uses as commands: every word of its examples (the
// lines between .nf and .fi) and the first bold word of each bold text,
// with trailing punctuation and a "(1)" dropped.
std::vector<std::string> command_words(const std::string& file) {
  std::vector<std::string> words;
  auto add_words = [&](const std::string& text, bool first_only) {
    size_t i = 0;
    while ((i = text.find_first_not_of(' ', i)) != std::string::npos) {
      size_t end = std::min(text.find(' ', i), text.size());
      std::string w = text.substr(i, end - i);
      if (w.size() > 3 && w.compare(w.size() - 3, 3, "(1)") == 0) w.resize(w.size() - 3);
      while (w.size() > 1 && strchr(".,:;", w.back())) w.pop_back();
      words.push_back(w);
      if (first_only) return;
      i = end;
    }
  };
  bool in_example = false;
  for (const std::string& line : lines_of(read_file(file))) {
    if (line == ".nf" || line == ".fi") {
      in_example = line == ".nf";
    } else if (in_example) {
      if (line[0] != '.') add_words(plain(line), false);
    } else if (line.rfind(".B ", 0) == 0 || line.rfind(".BR ", 0) == 0 ||
               line.rfind(".BI ", 0) == 0) {
      add_words(plain(macro_text(line)), true);
    }
    for (size_t at = line.find("\\fB"); at != std::string::npos; at = line.find("\\fB", at + 1))
      add_words(plain(line.substr(at + 3, line.find("\\f", at + 3) - at - 3)), true);
  }
  return words;
}

size_t count_of(const std::vector<std::string>& words, const std::string& word) {
  return std::count(words.begin(), words.end(), word);
}

// With a program prefix, the pages name the installed programs wherever
// they name a command, in every example and every mention: as often as the
// suite's own pages name its programs (plain unless its build has a prefix
// too), and never the plain names themselves.
TEST(ManualPages, PrefixedPagesNameOnlyTheInstalledPrograms) {
  temp_dir scratch;
  std::string prefixed = scratch / "build";
  run_result r = configure_tree(prefixed, {"-DTESSALY_PROGRAM_PREFIX=t"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string own = configured_layout().program_prefix;
  for (const char* name : {"test", "install"}) {
    std::vector<std::string> own_words = command_words(page(name));
    std::vector<std::string> words = command_words(prefixed + "/doc/" + name + ".1");
    for (const std::string program : {"test", "install", "["}) {
      EXPECT_EQ(count_of(words, program), 0u) << name << ".1 names " << program;
      EXPECT_EQ(count_of(words, "t" + program), count_of(own_words, own + program))
          << name << ".1, t" << program;
    }
    EXPECT_GE(count_of(own_words, own + name), 3u) << name << ".1";
  }
  EXPECT_GE(count_of(command_words(page("test")), own + "["), 3u);
}

}  // namespace

namespace {

// The help of install and its page list the same options, each with the
// same argument name, and the same backup control words.
TEST(ManualPages, InstallPageMatchesTheHelp) {
  std::set<std::string> help_options, help_words;
  ASSERT_NO_FATAL_FAILURE(install_help_items(help_options, help_words));
  ASSERT_EQ(help_options.size(), 34u);
  ASSERT_EQ(help_words.size(), 8u);

  std::set<std::string> page_options, page_words;
  for (const std::string& tag : tags("install", "OPTIONS")) add_items(tag, page_options);
  for (const std::string& tag : tags("install", "BACKUPS")) add_items(tag, page_words);
  EXPECT_EQ(page_options, help_options);
  EXPECT_EQ(page_words, help_words);
}

}  // namespace
