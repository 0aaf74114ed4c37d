/*
 * Checks the quoted form of operands byte for byte, both through the functions that return slots
 * and directly on quote_into_buffer. Results depend on the process locale, so the tests fix it
 * first, mostly with IN_LOCALE, which skips a test when the locale is missing and restores the old
 * one at the end of the scope. The helper engine measures, writes and compares the two lengths, so
 * the style tables check both ways of calling. Later tests cover short buffers, the lifetime of
 * slots, errno, aborts and marks that come from a character set or a message catalogue.
 */
#include "quote.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

#define LQ "\xe2\x80\x98"  // the UTF-8 marks
#define RQ "\xe2\x80\x99"

// Switches every locale category for the scope of a test. Locales beyond C
// and C.UTF-8 come from the directory the test locales are built into.
class locale_scope {
 public:
  explicit locale_scope(const char* name) {
    // Copied into a string because a later setlocale call may overwrite the name it returned.
    saved_ = setlocale(LC_ALL, nullptr);
    if (strncmp(name, "C", 1) != 0) {
      // Must be set before the setlocale call below, which searches this directory. The prefix
      // test also matches C.UTF-8, which needs no path.
      setenv("LOCPATH", TESSALY_TEST_LOCALE_DIR, 1);
      uses_locpath_ = true;
    }
    ok_ = setlocale(LC_ALL, name) != nullptr;
  }
  ~locale_scope() {
    setlocale(LC_ALL, saved_.c_str());
    if (uses_locpath_) unsetenv("LOCPATH");
  }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool uses_locpath_ = false;
  bool ok_ = false;
};

// Declares a variable named scope, so it can stand once per block, and the locale lasts until that
// block ends. GTEST_SKIP returns from the enclosing function, so the rest of the test is left out
// as well.
#define IN_LOCALE(name)                                     \
  locale_scope scope(name);                                 \
  if (!scope.ok()) GTEST_SKIP() << "locale " << (name) << " is missing"

// Runs the engine twice, first with no buffer to learn the length, then with exactly that length
// plus one. Data and size are passed separately, so zero bytes inside the text survive.
std::string engine(const std::string& text, int style, int flags = 0,
                   const uint32_t* forced = nullptr, const char* open = nullptr,
                   const char* close = nullptr) {
  size_t n = quote_into_buffer(nullptr, 0, text.data(), text.size(), style, flags,
                               forced, open, close);
  // The filler is not a zero byte, so the check of out[n] proves that the engine wrote the
  // terminator.
  std::string out(n + 1, '#');
  EXPECT_EQ(quote_into_buffer(out.data(), out.size(), text.data(), text.size(), style,
                              flags, forced, open, close),
            n);
  EXPECT_EQ(out[n], '\0');
  out.resize(n);
  return out;
}

struct text_case {
  std::string text;
  const char* expected;
};

TEST(QuoteForMessage, Utf8LocaleMarks) {
  IN_LOCALE("C.UTF-8");
  const text_case cases[] = {
      {"abc", LQ "abc" RQ},
      {"", LQ RQ},
      {"a'b", LQ "a'b" RQ},
      {"a\nb", LQ "a\\nb" RQ},
      {"\\", LQ "\\\\" RQ},
      {"x" RQ "y", LQ "x\\" RQ "y" RQ},  // the close mark is escaped
      {"\xff", LQ "\\377" RQ},
      {"\xc3\xa9t\xc3\xa9", LQ "\xc3\xa9t\xc3\xa9" RQ},  // printable characters stay
      {"\xc2\x85", LQ "\\302\\205" RQ},                  // unprintable U+0085
      {"a\xe2\x80", LQ "a\\342\\200" RQ},               // incomplete at the end
      {"\xe2\x80z", LQ "\\342\\200z" RQ},               // invalid: only the bad bytes
      {"\a\b\f\v\r\t\x01\x7f@", LQ "\\a\\b\\f\\v\\r\\t\\001\\177@" RQ},
  };
  for (const text_case& c : cases)
    EXPECT_EQ(quote_for_message(c.text.c_str()), std::string(c.expected)) << c.text;
  // In UTF-8 the character set decides before the style does, so both locale styles give the same
  // marks.
  EXPECT_STREQ(quote_in_style_n(3, clocale_quoting_style, "abc"), LQ "abc" RQ);
}

TEST(QuoteForMessage, CLocaleMarks) {
  IN_LOCALE("C");
  const text_case cases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"a'b", "'a\\'b'"},
      {"a\nb", "'a\\nb'"},
      {"\xc3\xa9", "'\\303\\251'"},  // one byte per character, none printable
  };
  for (const text_case& c : cases)
    EXPECT_EQ(quote_for_message(c.text.c_str()), std::string(c.expected)) << c.text;
  // The character set has no typographic marks here, so this style falls back to double quotes;
  // the apostrophe is then ordinary and only the double quote is escaped.
  EXPECT_STREQ(quote_in_style_n(0, clocale_quoting_style, "a'b\""), "\"a'b\\\"\"");
  // Two different slots, because both results must be alive for the comparison.
  EXPECT_STREQ(quote_in_style_n(2, locale_quoting_style, "x y"),
               quote_for_message_n(1, "x y"));
}

// The cases with an apostrophe take different paths. In a'b the whole text is compatible and the
// double-quoted form wins; in a'$b the $ comes after the measuring has begun, so the text is run
// again; in $'b it comes first, and nothing is measured.
TEST(QuoteFileName, ShellEscapeAlways) {
  const text_case cases[] = {
      {"abc", "'abc'"},
      {"a b", "'a b'"},
      {"", "''"},
      {"a'b", "\"a'b\""},  // every byte compatible: double quotes
      {"it's a b", "\"it's a b\""},
      {"a'$b", "'a'\\''$b'"},
      {"$'b", "'$'\\''b'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"a\xff"
       "b",
       "'a'$'\\377''b'"},
      {"a\n\tb\n", "'a'$'\\n\\t''b'$'\\n'"},  // one segment per run of escapes
      {"\n'x", "''$'\\n'\\''x'"},              // the quote closes the segment
      {"a\\b?*", "'a\\b?*'"},
      {"a\"b", "'a\"b'"},
      {"'\x01", "''\\'''$'\\001'"},  // unprintable: not compatible
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    // This scope ends with each round of the loop, so the old locale is back before the next one
    // is set.
    IN_LOCALE(locale);
    for (const text_case& c : cases)
      EXPECT_EQ(quote_file_name(c.text.c_str()), std::string(c.expected))
          << locale << ": " << c.text;
  }
  IN_LOCALE("C.UTF-8");
  // Printable only where the locale reads the two bytes as one character, so it is kept out of the
  // table shared with C.
  EXPECT_STREQ(quote_file_name_n(1, "\xc3\xa9"), "'\xc3\xa9'");
}

// Each text is first tried bare, and the marks appear when a byte asks for them. A # or ~ does so
// only in first place and a brace only when alone, which is why a#~ and {} stay bare.
TEST(QuoteFileName, ColonVariantQuotesOnlyWhenNeeded) {
  IN_LOCALE("C.UTF-8");
  const text_case cases[] = {
      {"abc", "abc"},
      {"a:b", "'a:b'"},
      {"a b", "'a b'"},
      {"", "''"},
      {"a\nb", "'a'$'\\n''b'"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"a\xff", "'a'$'\\377'"},
      {"it's", "\"it's\""},
      {"#a", "'#a'"},
      {"a#~", "a#~"},
      {"~", "'~'"},
      {"{", "'{'"},
      {"{}", "{}"},
      {"a?", "'a?'"},
      {"a=b", "'a=b'"},
      {"-._/%+,]@", "-._/%+,]@"},
  };
  for (const text_case& c : cases)
    EXPECT_EQ(quote_file_name_colon_n(2, c.text.c_str()), std::string(c.expected))
        << c.text;
}

// The styles that try bare text first appear with texts that stay bare and texts that do not, so
// both the first pass and the requote are covered.
TEST(QuoteIntoBuffer, EveryStyle) {
  IN_LOCALE("C");
  struct style_case {
    int style;
    std::string text;
    const char* expected;
  } cases[] = {
      {literal_quoting_style, "a b\n'", "a b\n'"},
      {literal_quoting_style, "", ""},
      {shell_quoting_style, "abc", "abc"},
      {shell_quoting_style, "a\tb", "'a\tb'"},
      {shell_quoting_style, "it's", "\"it's\""},
      {shell_quoting_style, "a\\b", "'a\\b'"},
      {shell_quoting_style, "\xff", "\xff"},  // no escapes: left bare
      {shell_quoting_style, "", "''"},
      {shell_always_quoting_style, "abc", "'abc'"},
      {shell_always_quoting_style, "a\nb", "'a\nb'"},
      {shell_always_quoting_style, "a'$", "'a'\\''$'"},
      {shell_escape_quoting_style, "a\tb", "'a'$'\\t''b'"},
      {shell_escape_always_quoting_style, "x", "'x'"},
      {c_quoting_style, "a\"b\\c\n", "\"a\\\"b\\\\c\\n\""},
      {c_quoting_style, "it's ?", "\"it's ?\""},
      {c_maybe_quoting_style, "a b", "a b"},
      {c_maybe_quoting_style, "", ""},
      {c_maybe_quoting_style, "a\"b", "\"a\\\"b\""},
      {c_maybe_quoting_style, "a\tb", "\"a\\tb\""},
      {c_maybe_quoting_style, "a\\b", "a\\b"},  // a backslash alone is left as is
      {escape_quoting_style, "a b\\\n\"", "a b\\\\\\n\""},
      {locale_quoting_style, "a\\b", "'a\\\\b'"},
      {clocale_quoting_style, "a\"b'", "\"a\\\"b'\""},
  };
  for (const style_case& c : cases)
    EXPECT_EQ(engine(c.text, c.style), c.expected) << c.style << ": " << c.text;
}

TEST(QuoteIntoBuffer, ZeroBytes) {
  IN_LOCALE("C");
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the zero, which a plain C string would lose. In the next
  // lines the 1 is a separate literal so that the source itself is not read as \01.
  EXPECT_EQ(engine("a\0b"s, c_quoting_style), "\"a\\0b\"");
  EXPECT_EQ(engine("a\0"s "1", c_quoting_style), "\"a\\0001\"");  // not read as \01
  // No filling to three digits here: the 1 starts a new quoted segment and cannot join the escape.
  EXPECT_EQ(engine("a\0"s "1", shell_escape_always_quoting_style), "'a'$'\\0''1'");
  EXPECT_EQ(engine("a\0b"s, literal_quoting_style), "a\0b"s);
  EXPECT_EQ(engine("a\0b"s, literal_quoting_style, drop_nul_bytes), "ab");
  // Dropping the only byte leaves nothing, so the bare pass gives way to a pair of quotes.
  EXPECT_EQ(engine("\0"s, shell_quoting_style, drop_nul_bytes), "''");
  // The bare pass cannot show an escape. The second pass opens a quote, closes it at once for the
  // $'...' segment, and its close mark ends that segment.
  EXPECT_EQ(engine("\0"s, shell_escape_quoting_style), "''$'\\0'");
  // A dropped zero byte still keeps the text out of the double-quoted form,
  // which shows it.
  EXPECT_EQ(engine("\0'a"s, shell_always_quoting_style, drop_nul_bytes), "''\\''a'");
}

TEST(QuoteIntoBuffer, ForcedCharacters) {
  IN_LOCALE("C");
  quote_options o;
  quote_force_char(&o, 'x');
  quote_force_char(&o, 0xff);
  EXPECT_EQ(engine("axb", escape_quoting_style, 0, o.forced_chars), "a\\xb");
  EXPECT_EQ(engine("axb", c_quoting_style, 0, o.forced_chars), "\"a\\xb\"");
  // The forced byte only brings the marks. The second pass has no forced set, so x gets no
  // backslash, unlike in the line above, where the marks were there from the start.
  EXPECT_EQ(engine("axb", c_maybe_quoting_style, 0, o.forced_chars), "\"axb\"");
  // Already between single quotes, where a forced byte needs nothing more.
  EXPECT_EQ(engine("axb", shell_escape_always_quoting_style, 0, o.forced_chars), "'axb'");
  EXPECT_EQ(engine("axb", shell_quoting_style, 0, o.forced_chars), "'axb'");
  EXPECT_EQ(engine("ab", shell_quoting_style, 0, o.forced_chars), "ab");
  EXPECT_EQ(engine("axb", literal_quoting_style, 0, o.forced_chars), "axb");
}

TEST(QuoteIntoBuffer, OmitOuterMarksFlag) {
  IN_LOCALE("C");
  EXPECT_EQ(engine("ab", c_quoting_style, omit_outer_marks), "ab");
  // The flag is a wish, not a promise: the newline needs an escape, so the text is quoted again
  // with the marks.
  EXPECT_EQ(engine("a\nb", c_quoting_style, omit_outer_marks), "\"a\\nb\"");
  EXPECT_EQ(engine("ab", locale_quoting_style, omit_outer_marks), "ab");
  // The close mark inside the text has the same effect as an escape.
  EXPECT_EQ(engine("a'b", locale_quoting_style, omit_outer_marks), "'a\\'b'");
  EXPECT_EQ(engine("ab", escape_quoting_style, omit_outer_marks), "ab");
}

TEST(QuoteIntoBuffer, CustomMarks) {
  IN_LOCALE("C");
  EXPECT_EQ(engine("a b", custom_quoting_style, 0, nullptr, "<<", ">>"), "<<a b>>");
  // Only a complete >> counts as the close mark. The last > of the text stands alone and gets no
  // backslash, and the final >> is the mark itself.
  EXPECT_EQ(engine("a>>b>", custom_quoting_style, 0, nullptr, "<<", ">>"),
            "<<a\\>>b>>>");
  EXPECT_EQ(engine("a>>", custom_quoting_style, omit_outer_marks, nullptr, "<<", ">>"),
            "<<a\\>>>>");
  // A backslash does not bring back the omitted marks, and without them it is not doubled.
  EXPECT_EQ(engine("a\\b", custom_quoting_style, omit_outer_marks, nullptr, "<<", ">>"),
            "a\\b");
  // An empty close mark is never looked for in the text; escapes work as usual.
  EXPECT_EQ(engine("a\tb", custom_quoting_style, 0, nullptr, "", ""), "a\\tb");
  quote_options o;
  o.quote_style = custom_quoting_style;
  o.open_mark = "[";
  o.close_mark = "]";
  EXPECT_STREQ(quote_in_slot(0, "x]", quote_until_nul, &o), "[x\\]]");
}

// The texts cover the paths of this style: plain, measured and run again, double-quoted, with an
// escape segment, and empty. The returned length must be the same whatever the size.
TEST(QuoteIntoBuffer, ShortBuffersAndMeasuring) {
  IN_LOCALE("C");
  const std::string texts[] = {"abc", "a'$b", "it's", "a\nb", ""};
  for (const std::string& t : texts) {
    const std::string full = engine(t, shell_escape_always_quoting_style);
    EXPECT_EQ(quote_into_buffer(nullptr, 0, t.c_str(), quote_until_nul,
                                shell_escape_always_quoting_style, 0, nullptr, nullptr,
                                nullptr),
              full.size());
    // Stops at the full length, where the text just fits but the zero byte does not.
    for (size_t size = 1; size <= full.size(); ++size) {
      // Two bytes more than the result needs, filled with #, so that a write past SIZE shows up.
      std::string out(full.size() + 2, '#');
      EXPECT_EQ(quote_into_buffer(out.data(), size, t.data(), t.size(),
                                  shell_escape_always_quoting_style, 0, nullptr, nullptr,
                                  nullptr),
                full.size());
      // Only the first SIZE bytes are written: no terminator fits.
      EXPECT_EQ(out.substr(0, size), full.substr(0, size)) << t << " in " << size;
      EXPECT_EQ(out.substr(size), std::string(out.size() - size, '#')) << t;
    }
  }
}

// Pointers from earlier calls are kept and read again after later ones, which is valid as long as
// their own slot has not been used again.
TEST(QuoteInSlot, SlotsStayIntact) {
  IN_LOCALE("C");
  const char* first = quote_for_message_n(0, "one");
  const char* second = quote_for_message_n(1, "two");
  EXPECT_STREQ(first, "'one'");
  EXPECT_STREQ(second, "'two'");
  // Growing the table to a far slot keeps the earlier results.
  const char* far = quote_file_name_n(40, "three");
  EXPECT_STREQ(first, "'one'");
  EXPECT_STREQ(second, "'two'");
  EXPECT_STREQ(far, "'three'");
  EXPECT_STREQ(quote_for_message_n(0, "four"), "'four'");
  EXPECT_STREQ(second, "'two'");
}

// A text of 1000 bytes follows one of 300 in the same slot, so long_a must not be read after the
// second call. The neighbouring slot has to keep its text meanwhile.
TEST(QuoteInSlot, LongTextsGrowTheSlot) {
  IN_LOCALE("C");
  for (int n : {0, 7}) {
    const std::string a(300, 'a'), b(1000, 'b');
    const char* long_a = quote_file_name_n(n, a.c_str());
    EXPECT_EQ(long_a, "'" + a + "'");
    const char* other = quote_file_name_n(n + 1, "x");
    const char* long_b = quote_file_name_n(n, b.c_str());
    EXPECT_EQ(long_b, "'" + b + "'");
    EXPECT_STREQ(other, "'x'");
    // A shorter result reuses the grown buffer.
    EXPECT_EQ(quote_file_name_n(n, "c"), long_b);
    EXPECT_STREQ(long_b, "'c'");
  }
}

TEST(QuoteInSlot, PreservesErrno) {
  IN_LOCALE("C.UTF-8");
  errno = EXDEV;
  // Invalid and incomplete bytes make the character conversion fail, which can set errno; the long
  // text below takes the path where a slot has to grow.
  quote_for_message("\xff\xe2\x80");
  quote_file_name_n(12, std::string(600, 'z').c_str());
  EXPECT_EQ(errno, EXDEV);
}

// Each statement runs in a child process, so the abort ends that process and not the test program.
// INT_MAX is the first slot number above the range and 11 the first style above it.
TEST(QuoteInSlotDeathTest, ProgrammingErrorsAbort) {
  EXPECT_EXIT(quote_for_message_n(-1, "x"), testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(quote_for_message_n(INT_MAX, "x"), testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(quote_in_style_n(0, 11, "x"), testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(quote_in_style_n(0, custom_quoting_style, "x"),
              testing::KilledBySignal(SIGABRT), "");
}

TEST(LocaleMarks, Gb18030) {
  IN_LOCALE("zh_CN.GB18030");
  // The literals are split because a hex escape takes in all hex digits that follow, and a, b and
  // c are such digits.
  EXPECT_STREQ(quote_for_message("abc"), "\xa1\xae" "abc" "\xa1\xaf");
  // The close mark inside the text is escaped.
  EXPECT_STREQ(quote_for_message("a\xa1\xaf"), "\xa1\xae" "a\\\xa1\xaf\xa1\xaf");
  // A character whose second byte is a backslash needs the outer marks.
  EXPECT_STREQ(quote_file_name_colon_n(0, "\x81\x5c"), "'\x81\x5c'");
  // The second byte is 0x40, an @, which is not among the bytes that call for quotes.
  EXPECT_STREQ(quote_file_name_colon_n(0, "\x81\x40"), "\x81\x40");
}

// With one byte per character, isprint alone decides: 0xe9 stays and 0x85 becomes \205. The
// character set has no typographic marks of its own in the engine, so the ASCII ones are used.
TEST(LocaleMarks, Latin1HasOneBytePerCharacter) {
  IN_LOCALE("de_DE.ISO-8859-1");
  EXPECT_STREQ(quote_for_message("\xe9t\xe9"), "'\xe9t\xe9'");
  EXPECT_STREQ(quote_in_style_n(0, clocale_quoting_style, "\xe9"), "\"\xe9\"");
  EXPECT_STREQ(quote_file_name("a\x85"), "'a'$'\\205'");
  EXPECT_STREQ(quote_file_name_colon_n(0, "\xe9"), "\xe9");
}

// Binds the message domain to DIR for the scope of a test.
class domain_scope {
 public:
  explicit domain_scope(const char* dir) : saved_domain_(textdomain(nullptr)) {
    if (const char* language = getenv("LANGUAGE")) saved_language_ = language;
    // LANGUAGE takes precedence over the locale when gettext picks a catalogue, so a value from
    // the environment could hide the one under test.
    unsetenv("LANGUAGE");
    bindtextdomain("tessaly", dir);
    textdomain("tessaly");
  }
  ~domain_scope() {
    bindtextdomain("tessaly", "/usr/share/locale");
    textdomain(saved_domain_.c_str());
    if (!saved_language_.empty()) setenv("LANGUAGE", saved_language_.c_str(), 1);
  }

 private:
  std::string saved_domain_;
  std::string saved_language_;
};

TEST(LocaleMarks, CatalogueTranslation) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/quote_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = dir;
  const std::string po = base + "/marks.po";
  // The entry with the empty msgid is the catalogue header, which names the character set. The
  // other two are the strings the engine looks up for its marks.
  std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                       "msgid \"`\"\nmsgstr \"\xc2\xab\"\n"
                       "msgid \"'\"\nmsgstr \"\xc2\xbb\"\n";
  // The catalogue is made under both spellings of the locale name, since the lookup may use the
  // normalised codeset. A failure of mkdir or msgfmt ends the loop with a nonzero status.
  const std::string cmd = "for l in C.UTF-8 C.utf8; do mkdir -p " + base +
                          "/$l/LC_MESSAGES && msgfmt -o " + base +
                          "/$l/LC_MESSAGES/tessaly.mo " + po + " || exit 1; done 2>/dev/null";
  const bool made = system(cmd.c_str()) == 0;
  if (made) {
    domain_scope domain(dir);
    // IN_LOCALE is not used here: its skip would return before the temporary directory is removed.
    locale_scope scope("C.UTF-8");
    // The translated close mark has two bytes and gets a single backslash in front when it occurs
    // in the text.
    EXPECT_STREQ(quote_for_message("a\xc2\xbb"), "\xc2\xab" "a\\\xc2\xbb\xc2\xbb");
    EXPECT_STREQ(quote_file_name("a b"), "'a b'");  // shell styles ignore the marks
  }
  // Comes after the block, when the domain no longer points into this directory, and before the
  // skip, which returns.
  std::filesystem::remove_all(base);
  if (!made) GTEST_SKIP() << "msgfmt could not make a catalogue";
}

}  // namespace
