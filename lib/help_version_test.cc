/*
 * Checks the help footer, the version text and the choice between two spellings of a name against
 * expected strings. Helpers turn captured standard output or a memory stream into a string, and a
 * scoped guard switches the locale. Where a locale has to be built for the tests, the case skips
 * if it cannot be set.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "help_footer.h"
#include "package.h"
#include "proper_name.h"
#include "version_text.h"

namespace {

// Switches every locale category for the test's lifetime; LOCPATH makes the
// locales built for the tests visible.
class scoped_locale {
 public:
  explicit scoped_locale(const char* name) {
    // LOCPATH has to be set before setlocale, which consults it when it loads the locale.
    setenv("LOCPATH", TESSALY_TEST_LOCALE_DIR, 1);
    ok_ = setlocale(LC_ALL, name) != nullptr;
  }
  ~scoped_locale() {
    // Goes back to "C", not to the locale found at construction, so an inner guard would end an
    // outer one's effect.
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

std::string footer_for(const char* program) {
  testing::internal::CaptureStdout();
  print_help_footer(program);
  // Text still in the stdio buffer must be written out before the capture is read.
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string version_with(const char* const* authors) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  print_version_text_list(f, "install", "Vesk tessaly", "9.4", authors);
  // Closing brings buf and size up to date; the buffer then belongs to this function, which copies
  // and frees it.
  fclose(f);
  std::string s(buf, size);
  free(buf);
  return s;
}

}  // namespace

TEST(HelpFooter, TranslationLineDependsOnMessagesLocale) {
  const std::string c_footer = footer_for("install");
  EXPECT_EQ(c_footer,
            "\nVesk tessaly online help: <https://tessaly.example.org/>\n"
            "Report any translation bugs to <https://tessaly.example.org/translations/>\n"
            "Full documentation <https://tessaly.example.org/install>\n"
            "or available locally via: info '(tessaly) install invocation'\n");
  {
    scoped_locale en("en_US.UTF-8");
    // A skip leaves the whole test, so without en_US the German check below does not run either.
    if (!en.ok()) GTEST_SKIP() << "en_US.UTF-8 could not be built here";
    EXPECT_EQ(footer_for("install").find("Report any"), std::string::npos);
  }
  {
    scoped_locale de("de_DE.UTF-8");
    if (!de.ok()) GTEST_SKIP() << "de_DE.UTF-8 could not be built here";
    EXPECT_EQ(footer_for("install"), c_footer);
  }
}

// Only the manual node is replaced; the web address keeps the program's own name.
TEST(HelpFooter, BracketIsDocumentedUnderTest) {
  EXPECT_NE(footer_for("[").find("info '(tessaly) test invocation'\n"), std::string::npos);
  EXPECT_NE(footer_for("[").find("Full documentation <https://tessaly.example.org/[>\n"),
            std::string::npos);
}

TEST(VersionText, CreditLines) {
  const char* none[] = {nullptr};
  std::string v = version_with(none);
  // The copyright year is the release's.
  const std::string copyright = "Copyright (C) " + std::to_string(PACKAGE_RELEASE_YEAR) + " ";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check.
  EXPECT_EQ(v.rfind("install (Vesk tessaly) 9.4\n" + copyright, 0), 0u) << v;
  EXPECT_EQ(v.find("Written by"), std::string::npos);
  EXPECT_EQ(v.substr(v.size() - 6), "law.\n\n");  // the licence notice, then an empty line

  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", nullptr};
  struct row {
    int n;
    const char* credit;
  } rows[] = {
      {1, "Written by a.\n"},
      {2, "Written by a and b.\n"},
      {3, "Written by a, b, and c.\n"},
      {4, "Written by a, b, c,\nand d.\n"},
      {8, "Written by a, b, c,\nd, e, f, g,\nand h.\n"},
      {9, "Written by a, b, c,\nd, e, f, g,\nh, and i.\n"},
      {10, "Written by a, b, c,\nd, e, f, g,\nh, i, and others.\n"},
      {11, "Written by a, b, c,\nd, e, f, g,\nh, i, and others.\n"},
  };
  for (const row& r : rows) {
    // Room for the longest row: eleven names and the terminating null.
    const char* authors[12];
    for (int i = 0; i < r.n; i++) authors[i] = names[i];
    authors[r.n] = nullptr;
    std::string text = version_with(authors);
    std::string credit = r.credit;
    ASSERT_GE(text.size(), credit.size());
    // Compares only the tail, so the text before the credit does not matter. Ten and eleven
    // authors must give the same ending.
    EXPECT_EQ(text.substr(text.size() - credit.size()), credit) << r.n;
  }
}

TEST(VersionText, WithoutCommandAndVariadic) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  // The last null ends the author list; the first one drops the command, so the text starts with
  // the package name.
  print_version_text(f, nullptr, "Vesk tessaly", "9.4", "x", "y", nullptr);
  fclose(f);
  std::string s(buf, size);
  free(buf);
  EXPECT_EQ(s.rfind("Vesk tessaly 9.4\n", 0), 0u);
  EXPECT_NE(s.find("\nWritten by x and y.\n"), std::string::npos);
}

TEST(ProperName, FollowsCharacterSet) {
  const char* ascii = "Jose";
  const char* utf8 = "Jos\xc3\xa9";
  // Runs without a guard and relies on the "C" locale, which a program starts in and the guard
  // restores.
  EXPECT_STREQ(translate_proper_name(ascii, utf8), ascii);  // C: ASCII
  {
    scoped_locale u("C.UTF-8");
    EXPECT_STREQ(translate_proper_name(ascii, utf8), utf8);  // reported as "UTF-8"
  }
  {
    scoped_locale latin1("de_DE.ISO-8859-1");
    if (!latin1.ok()) GTEST_SKIP() << "de_DE.ISO-8859-1 could not be built here";
    // Latin-1 has the accented letter, yet the ASCII spelling is expected because the UTF-8 bytes
    // would be wrong there.
    EXPECT_STREQ(translate_proper_name(ascii, utf8), ascii);
  }
}
