#include "questions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "copy_options.h"
#include "modes_test_support.h"
#include "temp_dir.h"

namespace {

TEST(ModeLetters, TypesAndSpecialBits) {
  struct {
    mode_t mode;
    const char* letters;
  } cases[] = {
      {S_IFREG | 04755, "-rwsr-xr-x "}, {S_IFREG | 04644, "-rwSr--r-- "},
      {S_IFDIR | 01777, "drwxrwxrwt "}, {S_IFDIR | 01776, "drwxrwxrwT "},
      {S_IFIFO | 02750, "prwxr-s--- "}, {S_IFIFO | 02740, "prwxr-S--- "},
      {S_IFCHR | 0640, "crw-r----- "},  {S_IFBLK | 0660, "brw-rw---- "},
      {S_IFLNK | 0777, "lrwxrwxrwx "},  {S_IFSOCK | 0, "s--------- "},
      {0444, "?r--r--r-- "},            {S_IFREG | 07000, "---S--S--T "},
  };
  for (const auto& c : cases) {
    char letters[mode_letters_size];
    mode_letters(c.mode, letters);
    EXPECT_STREQ(letters, c.letters) << std::oct << c.mode;
    struct stat st = {};
    st.st_mode = c.mode;
    status_mode_letters(&st, letters);
    EXPECT_STREQ(letters, c.letters) << std::oct << c.mode;
  }
}

TEST(ReadYesNo, AnswersThroughAPipe) {
  struct {
    std::string input;
    bool yes;
  } cases[] = {
      {"y\n", true},       {"yes\n", true},  {"Y", true},
      {"n\n", false},      {"no\n", false},  {"\n", false},
      {"", false},         {"maybe\n", false},
      {" y\n", false},
  };
  for (const auto& c : cases) {
    captured r = run_captured([] { return read_yes_no(); }, c.input);
    EXPECT_EQ(r.status, c.yes ? 0 : 1) << "answer " << c.input;
  }
}

TEST(ReadYesNo, LongLineFromAFile) {
  temp_dir tmp;
  std::string answers = tmp.write("answers", "y" + std::string(100000, 'x') + "\nn\n");
  captured r = run_captured([&] {
    if (freopen(answers.c_str(), "r", stdin) == nullptr) return false;
    // The whole first line is one answer; the next starts after it.
    return read_yes_no() && !read_yes_no();
  });
  EXPECT_EQ(r.status, 0);
}

class AskOverwrite : public testing::Test {
 protected:
  void SetUp() override {
    copy_options_init(&x_);
    x_.sparse_mode = SPARSE_AUTO;
    dest_ = tmp_.write("dest", "old");
    chmod(dest_.c_str(), 0444);
  }
  // Asks about DEST_ with ANSWER on standard input.
  captured ask(const std::string& answer, bool as_nobody) {
    return run_captured(
        [&] {
          struct stat st;
          if (lstat(dest_.c_str(), &st) != 0) return false;
          return ask_overwrite(&x_, dest_.c_str(), AT_FDCWD, dest_.c_str(), &st);
        },
        answer, as_nobody);
  }
  temp_dir tmp_;
  copy_options x_;
  std::string dest_;
};

TEST_F(AskOverwrite, WritableOrPrivilegedAsksToOverwrite) {
  captured yes = ask("y\n", false);
  EXPECT_EQ(yes.status, 0);
  EXPECT_EQ(yes.err, "engine: overwrite '" + dest_ + "'? ");
  EXPECT_EQ(yes.out, "");
  captured no = ask("n\n", false);
  EXPECT_EQ(no.status, 1);
  EXPECT_EQ(no.err, "engine: overwrite '" + dest_ + "'? ");
}

TEST_F(AskOverwrite, UnwritableShowsTheMode) {
  captured r = ask("yes\n", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "engine: unwritable '" + dest_ + "' (mode 0444, r--r--r--); try anyway? ");
  x_.remove_dest_first = true;
  r = ask("n\n", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "engine: replace '" + dest_ + "', overriding mode 0444 (r--r--r--)? ");
  // End of input answers no without waiting.
  r = ask("", true);
  EXPECT_EQ(r.status, 1);
}

TEST_F(AskOverwrite, SymbolicLinkDestinationIsOverwritten) {
  unlink(dest_.c_str());
  ASSERT_EQ(symlink("nowhere", dest_.c_str()), 0);
  captured r = ask("y\n", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "engine: overwrite '" + dest_ + "'? ");
}

}  // namespace
