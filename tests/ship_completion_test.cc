// Bash completion of install, sourced into a real bash: options, the words
// and names their arguments take, and file operands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "run_program.h"
#include "ship_support.h"
#include "temp_dir.h"

namespace {

class Completion : public testing::Test {
 protected:
  void SetUp() override {
    bash = find_on_path("bash");
    ASSERT_NE(bash, "");
    ASSERT_EQ(mkdir((tmp / "dir1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tmp / "bin").c_str(), 0755), 0);
    tmp.write("dfile");
    tmp.write("-weird");
    tmp.write("bin/my-strip");
    ASSERT_EQ(chmod((tmp / "bin/my-strip").c_str(), 0755), 0);
    tmp.write("bin/my-notes");  // not executable
  }

  // The completions offered for the last of WORDS, the words as bash split
  // the command line.
  std::vector<std::string> complete(const std::vector<std::string>& words) {
    static const char script[] =
        "source \"$1\"; shift\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
        "COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "_tessaly_install || exit 3\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
    std::vector<std::string> args = {"-c", script, "bash", source_file("completion/install.bash")};
    args.insert(args.end(), words.begin(), words.end());
    run_options options;
    options.env = {"PATH=" + tmp / "bin" + ":/usr/bin:/bin", "LC_ALL=C", "HOME=/"};
    options.cwd = tmp.path();
    run_result r = run_program(bash, args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = lines_of(r.out);
    if (lines.size() == 1 && lines[0].empty()) lines.clear();
    return lines;
  }

  using list = std::vector<std::string>;
  std::string bash;
  temp_dir tmp;
};

TEST_F(Completion, Options) {
  EXPECT_EQ(complete({"install", "--back"}), (list{"--backup", "--backup="}));
  EXPECT_EQ(complete({"install", "--t"}), (list{"--target-directory="}));
  EXPECT_EQ(complete({"install", "--no"}), (list{"--no-target-directory"}));
  // After "--" a word with a dash is a file name.
  EXPECT_EQ(complete({"install", "--", "-"}), (list{"-weird"}));
}

// The options offered are those the help lists; those that take an
// argument are offered with "=" (and without, when it is optional).
TEST_F(Completion, OptionsAreThoseOfTheHelp) {
  std::set<std::string> help_options, help_words;
  ASSERT_NO_FATAL_FAILURE(install_help_items(help_options, help_words));
  std::set<std::string> expected;
  for (const std::string& option : help_options) {
    size_t optional = option.find("[=");
    size_t required = option.find('=');
    if (optional != std::string::npos) {
      expected.insert(option.substr(0, optional));
      expected.insert(option.substr(0, optional) + "=");
    } else {
      expected.insert(option.substr(0, required == std::string::npos ? option.size() : required + 1));
    }
  }
  list offered = complete({"install", "-"});
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), expected);
  list words = complete({"install", "--backup="});
  std::set<std::string> expected_words;
  for (const std::string& w : help_words) expected_words.insert("--backup=" + w);
  EXPECT_EQ(std::set<std::string>(words.begin(), words.end()), expected_words);
}

TEST_F(Completion, BackupControlWords) {
  // "=" breaks words in bash's usual setting ...
  EXPECT_EQ(complete({"install", "--backup", "=", "nu"}), (list{"numbered"}));
  EXPECT_EQ(complete({"install", "--backup", "="}),
            (list{"existing", "never", "nil", "none", "numbered", "off", "simple", "t"}));
  // ... and the option stays in the word where it does not.
  EXPECT_EQ(complete({"install", "--backup=ne"}), (list{"--backup=never"}));
}

TEST_F(Completion, UsersGroupsAndDirectories) {
  list owners = complete({"install", "-o", "roo"});
  EXPECT_NE(std::find(owners.begin(), owners.end(), "root"), owners.end());
  list groups = complete({"install", "--group", "=", "roo"});
  EXPECT_NE(std::find(groups.begin(), groups.end(), "root"), groups.end());
  EXPECT_EQ(complete({"install", "-t", "d"}), (list{"dir1"}));
  EXPECT_EQ(complete({"install", "-Dt", "d"}), (list{"dir1"}));
  EXPECT_EQ(complete({"install", "--target-directory", "d"}), (list{"dir1"}));
  // With -d the operands are directories to make.
  EXPECT_EQ(complete({"install", "-d", "d"}), (list{"dir1"}));
  EXPECT_EQ(complete({"install", "-m", ""}), (list{}));
}

TEST_F(Completion, StripProgramAndFiles) {
  EXPECT_EQ(complete({"install", "--strip-program", "my-"}), (list{"my-strip"}));
  EXPECT_EQ(complete({"install", "--strip-program=my-"}), (list{"--strip-program=my-strip"}));
  EXPECT_EQ(complete({"install", "-s", "d"}), (list{"dfile", "dir1"}));
  // "-mt": t is the mode, so the next word is a file.
  EXPECT_EQ(complete({"install", "-mt", "d"}), (list{"dfile", "dir1"}));
  EXPECT_EQ(complete({"install", "dfile", "d"}), (list{"dfile", "dir1"}));
}

}  // namespace
