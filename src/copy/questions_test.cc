/*
 * Checks the mode letters, the reading of answers, the wording of the question, and finally whole
 * copies and moves that may ask it. Code that reads an answer runs through run_captured, which is
 * handed the input text and returns the exit status and both output streams; a body returning true
 * shows as status 0, false as 1. Several expectations depend on whether the process is privileged,
 * so some tests pass a further flag to run without privilege or look at the effective user ID
 * first.
 */
#include "questions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "copy_options.h"
#include "modes_test_support.h"
#include "temp_dir.h"

namespace {

// The cases pair each special bit with and without its execute bit, as in 01777 giving 't' and
// 01776 giving 'T'. 07000 sets all three bits with no execute anywhere, and 0444 carries no file
// type, hence the '?'.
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

// Covers a last line without a newline, an empty line, end of input and text that is neither yes
// nor no. A leading blank spoils an otherwise good answer because the match starts at the first
// character.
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
  // A 'y' followed by 100000 further letters still means yes, since only the start of the line is
  // matched. The short second line shows that nothing of the first was left unread.
  std::string answers = tmp.write("answers", "y" + std::string(100000, 'x') + "\nn\n");
  captured r = run_captured([&] {
    if (freopen(answers.c_str(), "r", stdin) == nullptr) return false;
    // The whole first line is one answer; the next starts after it.
    return read_yes_no() && !read_yes_no();
  });
  EXPECT_EQ(r.status, 0);
}

// The destination starts with mode 0444, so an unprivileged process finds it unwritable. The
// options are a member so that a test can change them between two questions.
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
          // lstat keeps a symbolic link visible as a link, which ask_overwrite looks for in the
          // status it is given.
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
  // The super-user may write the read-only file; anyone else is given one
  // to write.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(dest_.c_str(), 0644), 0);
  }
  captured yes = ask("y\n", false);
  EXPECT_EQ(yes.status, 0);
  EXPECT_EQ(yes.err, "engine: overwrite '" + dest_ + "'? ");
  EXPECT_EQ(yes.out, "");
  // A refusal changes only the status; the question reads the same.
  captured no = ask("n\n", false);
  EXPECT_EQ(no.status, 1);
  EXPECT_EQ(no.err, "engine: overwrite '" + dest_ + "'? ");
}

TEST_F(AskOverwrite, UnwritableShowsTheMode) {
  captured r = ask("yes\n", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "engine: unwritable '" + dest_ + "' (mode 0444, r--r--r--); try anyway? ");
  // This one setting is enough to switch the wording from "unwritable" to "replace", with the same
  // mode shown.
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
  // The link's target does not exist, so an access check would fail even for a writable directory.
  // Only the link test in ask_overwrite leads to the plain wording here.
  ASSERT_EQ(symlink("nowhere", dest_.c_str()), 0);
  captured r = ask("y\n", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "engine: overwrite '" + dest_ + "'? ");
}

}  // namespace

namespace {

class Questions : public testing::Test {
 protected:
  void SetUp() override {
    make_file("a", "A", 0644);
    make_file("b", "B", 0644);
  }
  temp_dir tmp_;
  // Built from the path of tmp_, so it must stay declared after it; it is also destroyed before
  // the directory is.
  in_directory here_{tmp_.path()};
};

TEST_F(Questions, AskedBeforeEachReplacement) {
  copy_options x = tree_record();
  x.overwrite_policy = overwrite_ask;
  x.debug_report = true;
  captured no = run_captured([&] { return copy_names(x, "a", "b"); }, "n\n");
  // Refusing makes the copy report failure, and the old content stays.
  EXPECT_EQ(no.status, 1);
  EXPECT_EQ(no.err, "engine: overwrite 'b'? ");
  EXPECT_EQ(no.out, "skipped 'b'\n");
  EXPECT_EQ(read_file("b"), "B");
  captured yes = run_captured([&] { return copy_names(x, "a", "b"); }, "y\n");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(yes.err, "engine: overwrite 'b'? ");
  EXPECT_EQ(read_file("b"), "A");
  // A new destination needs no question.
  captured fresh = run_captured([&] { return copy_names(x, "a", "c"); }, "");
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(fresh.err, "");
}

// Moving onto an unwritable destination asks when standard input is a
// terminal, unless the process may write any file.
TEST_F(Questions, MovingOntoAnUnwritableDestination) {
  mkdir("own", 0755);
  make_file("own/a", "A", 0644);
  make_file("own/b", "B", 0444);
  // The directory belongs to the unprivileged user too, because replacing a name needs write
  // access to the directory, not to the file. The question therefore arises from the 0444 mode of
  // own/b alone, and a yes can succeed.
  for (const char* name : {"own", "own/a", "own/b"})
    ASSERT_EQ(chown(name, unprivileged_uid(), unprivileged_gid()), 0);
  copy_options x = tree_record();
  x.moving = true;
  // Set by hand, as the answers here are supplied as text and not typed at a terminal.
  x.input_is_terminal = true;
  captured no = run_captured([&] { return copy_names(x, "own/a", "own/b"); }, "n\n", true);
  EXPECT_EQ(no.status, 1);
  EXPECT_EQ(no.err, "engine: replace 'own/b', overriding mode 0444 (r--r--r--)? ");
  EXPECT_EQ(read_file("own/b"), "B");
  captured yes = run_captured([&] { return copy_names(x, "own/a", "own/b"); }, "y\n", true);
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(read_file("own/b"), "A");

  if (geteuid() != 0) GTEST_SKIP() << "needs root: the super-user's move";
  // The accepted move took own/a away and left its file, with its own mode, as own/b. Both are set
  // up again so that the destination is once more read-only.
  make_file("own/a", "A2", 0644);
  chmod("own/b", 0444);
  // The input would refuse if it were read, so the new content in own/b confirms that no question
  // was asked.
  captured root = run_captured([&] { return copy_names(x, "own/a", "own/b"); }, "n\n");
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(root.err, "") << "no question for the super-user";
  EXPECT_EQ(read_file("own/b"), "A2");
}

}  // namespace
