// The engine's decisions as install shows them: backups of every type with
// their progress lines, the refusals, and the debug line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "install_cli_support.h"

namespace {

// Checks what install prints, returns and leaves on disk when the destination exists, when it must
// refuse, and when it is asked for debug output. The tests go through run, which starts install in
// the fixture directory unless told otherwise. Two of them are tables of argument lists with
// expected results. File contents differ by role, so reading a file back tells which one ended up
// under that name.
class InstallEngineDecisions : public testing::Test {
 protected:
  // The locale is fixed to C, so the expected messages can use plain ASCII quotes and untranslated
  // error text.
  run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 const std::string& cwd = "") {
    run_options options;
    options.cwd = cwd.empty() ? dir.path() : cwd;
    return run_install(args, options, "C", env);
  }
  temp_dir dir;
};

}  // namespace

// Plain -b follows what is already there: with b.~2~ present the backup is b.~3~, with no numbered
// backup it is b~. An explicit type overrides that, so "simple" gives b~ even beside b.~1~. The
// step from b.~9~ to b.~10~ shows that numbers are compared as numbers, not as text. -S alone is
// enough to turn backups on.
TEST_F(InstallEngineDecisions, BackupsOfEveryTypeAndTheirLines) {
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> present;  // besides a and b
    // An empty backup name means that none is expected; the output then reports the old file as
    // removed instead.
    std::string out, backup;
    std::vector<std::string> env;
  } rows[] = {
      {{"-v", "a", "b"}, {}, "removed 'b'\n'a' -> 'b'\n", "", {}},
      {{"-v", "-b", "a", "b"}, {}, "'a' -> 'b' (backup: 'b~')\n", "b~", {}},
      {{"-v", "-b", "a", "b"}, {"b.~2~"}, "'a' -> 'b' (backup: 'b.~3~')\n", "b.~3~", {}},
      {{"-v", "--backup=numbered", "a", "b"}, {}, "'a' -> 'b' (backup: 'b.~1~')\n", "b.~1~", {}},
      {{"-v", "--backup=t", "a", "b"}, {"b.~9~"}, "'a' -> 'b' (backup: 'b.~10~')\n", "b.~10~", {}},
      {{"-v", "--backup=simple", "a", "b"}, {"b.~1~"}, "'a' -> 'b' (backup: 'b~')\n", "b~", {}},
      {{"-v", "--backup=nil", "a", "b"}, {}, "'a' -> 'b' (backup: 'b~')\n", "b~", {}},
      {{"-v", "-S", ".old", "a", "b"}, {}, "'a' -> 'b' (backup: 'b.old')\n", "b.old", {}},
      {{"-v", "--backup=none", "a", "b"}, {}, "removed 'b'\n'a' -> 'b'\n", "", {}},
      {{"-v", "-b", "a", "b"}, {}, "'a' -> 'b' (backup: 'b.bak')\n", "b.bak",
       {"SIMPLE_BACKUP_SUFFIX=.bak"}},
      {{"-v", "-b", "a", "b"}, {}, "'a' -> 'b' (backup: 'b.~1~')\n", "b.~1~",
       {"VERSION_CONTROL=numbered"}},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(show_install_args(r.args));
    // Each row works in its own numbered subdirectory, so backups left by one row cannot change
    // the number or type chosen in the next.
    std::string sub = std::to_string(n++), at = dir / sub;
    mkdir(at.c_str(), 0755);
    dir.write(sub + "/a", "new\n");
    dir.write(sub + "/b", "old\n");
    for (const std::string& name : r.present) dir.write(sub + "/" + name, "older\n");
    run_result result = run(r.args, r.env, at);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(read_file(at + "/b"), "new\n");
    EXPECT_EQ(mode_of(at + "/b"), 0755u);
    if (!r.backup.empty()) {
      EXPECT_EQ(read_file(at + "/" + r.backup), "old\n");
    }
    // Backups that were there before must survive; the new one may not reuse their names.
    for (const std::string& name : r.present) EXPECT_EQ(read_file(at + "/" + name), "older\n");
  }
}

// All rows share one set of files, which works because a refusal must leave a, b and b~ as they
// were. That is checked after every row, not once at the end.
TEST_F(InstallEngineDecisions, RefusalsAndTheirMessages) {
  dir.write("a", "A\n");
  dir.write("b", "B\n");
  dir.write("b~", "backup\n");
  ASSERT_EQ(symlink("a", (dir / "to-a").c_str()), 0);
  ASSERT_EQ(link((dir / "a").c_str(), (dir / "a-link").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "x").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "y").c_str(), 0755), 0);
  // Both sources end in f, so installing them into d aims two files at the same d/f.
  dir.write("x/f", "x\n");
  dir.write("y/f", "y\n");
  struct row {
    std::vector<std::string> args;
    int status;
    std::string err;
  } rows[] = {
      {{"a", "a"}, 1, install_error("'a' and 'a' are the same file")},
      {{"-b", "a", "./a"}, 1, install_error("'a' and './a' are the same file")},
      {{"to-a", "a"}, 1, install_error("'to-a' and 'a' are the same file")},
      {{"d", "e"}, 1, install_error("omitting directory 'd'")},
      {{"-T", "a", "d"}, 1, install_error("cannot overwrite directory 'd' with non-directory")},
      {{"-b", "b~", "b"}, 1,
       install_error("backing up 'b' might destroy source;  'b~' not copied")},
      {{"x/f", "y/f", "d"}, 1, install_error("will not overwrite just-created 'd/f' with 'y/f'")},
      {{"missing", "e"}, 1,
       install_error("cannot stat 'missing': No such file or directory")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(show_install_args(r.args));
    run_result result = run(r.args);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(read_file(dir / "a"), "A\n");
    EXPECT_EQ(read_file(dir / "b"), "B\n");
    EXPECT_EQ(read_file(dir / "b~"), "backup\n");
    // e is the destination in the rows with a directory source and a missing source; neither may
    // create it.
    EXPECT_FALSE(exists(dir / "e"));
    // The row with two sources named f copies x/f before it refuses y/f. Left in place, that d/f
    // would become d/f.~1~ in the numbered run below and push the first source's backup to
    // d/f.~2~. In other rows there is nothing to remove and the failure is ignored.
    unlink((dir / "d/f").c_str());
  }
  // Numbered backups let the second source through, backing up the first.
  run_result result = run({"--backup=numbered", "x/f", "y/f", "d"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(dir / "d/f"), "y\n");
  EXPECT_EQ(read_file(dir / "d/f.~1~"), "x\n");
  // One hard link onto another of the same file: a fresh copy replaces it.
  result = run({"a", "a-link"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Both names shared one inode until this run, so different numbers show that a-link was replaced
  // rather than written through.
  EXPECT_NE(status_of(dir / "a").st_ino, status_of(dir / "a-link").st_ino);
  EXPECT_EQ(read_file(dir / "a-link"), "A\n");
}

TEST_F(InstallEngineDecisions, DebugLineAfterTheCopyLine) {
  dir.write("a", std::string(200000, 'z'));
  run_result r = run({"--debug", "a", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 matches only at the start, making this a prefix test. It is an ASSERT
  // because the substr below needs the first line to be present.
  ASSERT_EQ(r.out.rfind("'a' -> 'b'\ncopy offload: ", 0), 0u) << r.out;
  // The words depend on the file system: either cloned or offloaded.
  const std::string cloned = "copy offload: unknown, reflink: yes, sparse detection: unknown\n";
  const std::string copied = "copy offload: yes, reflink: unsupported, sparse detection: no\n";
  std::string line = r.out.substr(std::string("'a' -> 'b'\n").size());
  EXPECT_TRUE(line == cloned || line == copied) << line;
  EXPECT_EQ(read_file(dir / "b"), std::string(200000, 'z'));
}
