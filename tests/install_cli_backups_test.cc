// How install's options and environment choose backups, and the progress
// lines of -v around them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install_cli_support.h"

namespace {

class InstallBackups : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("new", "new\n");
    options.cwd = dir.path();
  }

  temp_dir dir;
  run_options options;
};

TEST_F(InstallBackups, OptionsAndEnvironmentChooseTheKind) {
  struct backup_case {
    std::vector<std::string> options;
    std::vector<std::string> env;
    bool numbered_exists;  // x.~1~ is there before the run
    std::string backup;    // the name the old x must end up under; empty: none
  };
  const std::vector<backup_case> cases = {
      {{"-b"}, {}, false, "x~"},
      {{"-b"}, {}, true, "x.~2~"},  // existing: numbered once numbered ones exist
      {{"--backup"}, {}, false, "x~"},
      {{"--backup=numbered"}, {}, false, "x.~1~"},
      {{"--backup=t", "-b"}, {}, false, "x.~1~"},  // a later -b keeps the word
      {{"--backup=simple"}, {}, true, "x~"},
      {{"--backup=nil"}, {}, false, "x~"},
      {{"--backup=none"}, {}, false, ""},
      {{"--backup=off"}, {"VERSION_CONTROL=numbered"}, false, ""},
      {{"--backup=num"}, {}, false, "x.~1~"},  // an abbreviation
      {{"-b"}, {"VERSION_CONTROL=numbered"}, false, "x.~1~"},
      {{"--backup="}, {"VERSION_CONTROL=never"}, true, "x~"},  // empty: the environment
      {{"--backup=simple"}, {"VERSION_CONTROL=numbered"}, false, "x~"},
      {{"-S", ".bak"}, {}, false, "x.bak"},  // a suffix alone turns backups on
      {{"--suffix=.old", "--backup=numbered"}, {}, false, "x.~1~"},
      {{"-b"}, {"SIMPLE_BACKUP_SUFFIX=.orig"}, false, "x.orig"},
      {{"-S", ".s"}, {"SIMPLE_BACKUP_SUFFIX=.orig"}, false, "x.s"},
      {{"-S", "a/b"}, {}, false, "x~"},  // not a usable suffix
      {{}, {"VERSION_CONTROL=numbered", "SIMPLE_BACKUP_SUFFIX=.orig"}, false, ""},
  };
  for (const backup_case& c : cases) {
    SCOPED_TRACE(show_install_args(c.options) + show_install_args(c.env));
    temp_dir work;
    work.write("new", "new\n");
    work.write("x", "old\n");
    if (c.numbered_exists) work.write("x.~1~", "older\n");
    run_options o;
    o.cwd = work.path();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"new", "x"});
    run_result r = run_install(args, o, "C", c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(work / "x"), "new\n");
    if (!c.backup.empty()) {
      EXPECT_EQ(read_file(work / c.backup), "old\n");
    }
    for (const char* other : {"x~", "x.~1~", "x.~2~", "x.bak", "x.orig", "x.s", "x.old"}) {
      if (c.backup == other || (c.numbered_exists && std::string(other) == "x.~1~")) continue;
      EXPECT_FALSE(exists(work / other)) << other;
    }
  }
}

TEST_F(InstallBackups, VerboseLines) {
  dir.write("x", "old\n");
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  dir.write("d/new", "old\n");
  run_result r = run_install({"-v", "-b", "new", "x"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "'new' -> 'x' (backup: 'x~')\n");

  r = run_install({"--verbose", "new", "x"}, options);
  EXPECT_EQ(r.out, "removed 'x'\n'new' -> 'x'\n");

  r = run_install({"-v", "-t", "d", "new"}, options);
  EXPECT_EQ(r.out, "removed 'd/new'\n'new' -> 'd/new'\n");

  // --debug implies -v and adds the engine's transfer line.
  unlink((dir / "x").c_str());
  r = run_install({"--debug", "new", "x"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("'new' -> 'x'\ncopy offload: ", 0), 0u) << r.out;

  // Skipped by -C: nothing to report.
  r = run_install({"-v", "-C", "new", "x"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");

  r = run_install({"-v", "-D", "new", "p/q/r"}, options);
  EXPECT_EQ(r.out,
            "install: creating directory 'p'\ninstall: creating directory 'p/q'\n"
            "'new' -> 'p/q/r'\n");
}

}  // namespace
