#include "format.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "diagnostics.h"

namespace {
std::string take(char* s) {
  std::string r = s ? s : "<null>";
  free(s);
  return r;
}
// A class object passed on to the C engine would be read as whatever the
// directive expects, and a bare nullptr would reach it as a null pointer of
// no string type (printed "(null)"): such calls must not compile.
template <typename T>
concept formats = requires(T v) {
  format_new_string("%s", v);
  stream_printf(stdout, "%s", v);
  report_formatted_error(0, 0, "%s", v);
};
static_assert(formats<const char*> && formats<char[4]> && formats<int> &&
              formats<const wchar_t*> && formats<void*> && formats<double>);
static_assert(!formats<std::string> && !formats<std::string_view> &&
              !formats<std::nullptr_t>);

}  // namespace

TEST(FormatNewString, ConcatenationAndEngine) {
  const char* c = "c";
  EXPECT_EQ(take(format_new_string("%s%s", "ab", c)), "abc");
  EXPECT_EQ(take(format_new_string("")), "");
  EXPECT_EQ(take(format_new_string("%d-%s", 4, "x")), "4-x");
  EXPECT_EQ(take(format_new_string("%2$s%1$s", "a", "b")), "ba");
  EXPECT_EQ(take(format_new_string("%5.2f|%-3s|", 3.14159, "x")), " 3.14|x  |");
}

TEST(FormatNewString, NullStringPrintsNULL) {
  const char* none = nullptr;
  const wchar_t* wnone = nullptr;
  EXPECT_EQ(take(format_new_string("%s", none)), "(NULL)");
  EXPECT_EQ(take(format_new_string("<%s>", none)), "<(NULL)>");
  EXPECT_EQ(take(format_new_string("<%ls>", wnone)), "<(NULL)>");
  EXPECT_EQ(take(format_new_string("%.3s", none)), "(NU");
}

TEST(StreamPrintf, ShortAndLongTexts) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  std::string big(5000, 'x');
  EXPECT_EQ(stream_printf(f, "%s-%d", "a", 7), 3);
  EXPECT_EQ(stream_printf(f, "%s", big.c_str()), 5000);
  fclose(f);
  EXPECT_EQ(std::string(buf, size), "a-7" + big);
  free(buf);
}

TEST(ReportFormattedErrorDeathTest, FormatsWithProgramNameAndErrno) {
  EXPECT_EXIT(report_formatted_error(3, ENOENT, "cannot %s %d", "open", 5),
              testing::ExitedWithCode(3), ": cannot open 5: No such file or directory\n");
}

TEST(ReportFormattedErrorDeathTest, UnformattableMessageAborts) {
  // In the C locale no multibyte form exists for this wide character.
  EXPECT_DEATH(report_formatted_error(0, 0, "%ls", L"\x100"),
               ": unable to display error message: Invalid or incomplete multibyte or "
               "wide character\n$");
}
