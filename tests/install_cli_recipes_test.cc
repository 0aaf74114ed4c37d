// The invocations that generated Makefiles and package recipes make, and
// the tree they must leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install_cli_support.h"

namespace {

// Runs install the way makefiles and packaging scripts do, and checks the tree that results. SetUp
// gives every test its own directory of small source files and names a staging root inside it.
// Commands go through expect_ok, which demands a zero status and no output at all, and
// expect_staged then looks at the finished tree. Order matters within a test, since later commands
// install into directories that earlier ones made.
class InstallRecipes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the E
    // of ELF would join \x7f and overflow a char.
    dir.write("prog", "\x7f" "ELF program\n");
    dir.write("libfoo.a", "archive\n");
    dir.write("foo.h", "#pragma once\n");
    dir.write("README", "read me\n");
    dir.write("a", "a\n");
    dir.write("b", "b\n");
    dir.write("c", "c\n");
    options.cwd = dir.path();
    // Only the path is set here; the directory itself comes from the first install command that
    // needs it.
    destdir = dir / "stage";
  }

  void expect_ok(const std::vector<std::string>& args) {
    SCOPED_TRACE(show_install_args(args));
    run_result r = run_install(args, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
  }

  // FILE exists under the staging directory with MODE and, for regular
  // files, the content of SOURCE.
  void expect_staged(const std::string& file, mode_t mode, const std::string& source = "") {
    std::string path = destdir + file;
    SCOPED_TRACE(path);
    // A missing path fails here too, because mode_of then returns mode_t -1, which no expected
    // mode equals.
    EXPECT_EQ(mode_of(path), mode);
    if (!source.empty()) {
      EXPECT_EQ(read_file(path), read_file(dir / source));
    }
  }

  temp_dir dir;
  run_options options;
  std::string destdir;
};

TEST_F(InstallRecipes, GeneratedMakefiles) {
  // mkinstalldirs, then the data, program and header rules.
  expect_ok({"-d", destdir + "/usr/local/bin", destdir + "/usr/local/lib",
             destdir + "/usr/local/include/foo"});
  expect_ok({"-m", "755", "-d", destdir + "/usr/local/share/doc/foo"});
  // No -m is given, so this relies on the default mode, checked below as 0755.
  expect_ok({"-c", "prog", destdir + "/usr/local/bin"});
  expect_ok({"-c", "-m", "644", "libfoo.a", destdir + "/usr/local/lib"});
  expect_ok({"-c", "-m", "644", "foo.h", destdir + "/usr/local/include/foo/foo.h"});
  expect_ok({"-c", "-m", "644", "README", destdir + "/usr/local/share/doc/foo"});
  // A rerun over the installed tree changes nothing and still succeeds.
  expect_ok({"-c", "prog", destdir + "/usr/local/bin"});
  expect_ok({"-C", "-m", "644", "foo.h", destdir + "/usr/local/include/foo/foo.h"});

  // The empty string stands for the staging root. It, /usr and /usr/local are named by no command,
  // so this checks the mode of parents made along the way.
  for (const char* d : {"", "/usr", "/usr/local", "/usr/local/bin", "/usr/local/include/foo",
                        "/usr/local/share/doc/foo"})
    expect_staged(d, 0755);
  expect_staged("/usr/local/bin/prog", 0755, "prog");
  expect_staged("/usr/local/lib/libfoo.a", 0644, "libfoo.a");
  expect_staged("/usr/local/include/foo/foo.h", 0644, "foo.h");
  expect_staged("/usr/local/share/doc/foo/README", 0644, "README");
}

TEST_F(InstallRecipes, PackageRecipes) {
  expect_ok({"-Dm644", "README", destdir + "/usr/share/pkg/README"});
  expect_ok({"-Dm755", "-t", destdir + "/usr/bin", "a", "b", "c"});
  expect_ok({"-D", "-m", "0644", "foo.h", "-t", destdir + "/usr/include/pkg/"});
  // Needs the /usr/bin that -D -t made above. The strip program "true" succeeds without touching
  // the file, so prog can still be compared byte for byte with its source.
  expect_ok({"-m", "755", "-s", "--strip-program=true", "prog", destdir + "/usr/bin"});
  // The 700 applies to the last component only: /var/lib is expected at 0755 and /var/lib/pkg at
  // 0700.
  expect_ok({"-dm700", destdir + "/var/lib/pkg"});
  // Relative destinations, as a recipe run from its build directory makes them.
  expect_ok({"-Dm644", "a", "stage/usr/share/pkg/sub/a"});

  for (const char* d : {"/usr", "/usr/share", "/usr/share/pkg", "/usr/bin", "/usr/include/pkg",
                        "/usr/share/pkg/sub", "/var/lib"})
    expect_staged(d, 0755);
  expect_staged("/var/lib/pkg", 0700);
  expect_staged("/usr/share/pkg/README", 0644, "README");
  for (const char* f : {"a", "b", "c"}) expect_staged(std::string("/usr/bin/") + f, 0755, f);
  expect_staged("/usr/include/pkg/foo.h", 0644, "foo.h");
  expect_staged("/usr/bin/prog", 0755, "prog");
  expect_staged("/usr/share/pkg/sub/a", 0644, "a");
}

TEST_F(InstallRecipes, OwnershipInRootRecipes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: changing owners";
  expect_ok({"-o", "root", "-g", "bin", "-m", "4755", "prog", "setuid-prog"});
  expect_ok({"-o", "daemon", "-g", "daemon", "-m", "2770", "-d", destdir + "/var/spool/pkg"});
  struct stat st = status_of(dir / "setuid-prog");
  EXPECT_EQ(st.st_uid, 0u);
  // The ids are numeric, so the test counts on a system where group bin is 2 and daemon is 1 as
  // both user and group.
  EXPECT_EQ(st.st_gid, 2u);
  EXPECT_EQ(st.st_mode & 07777, 04755u);
  st = status_of(destdir + "/var/spool/pkg");
  EXPECT_EQ(st.st_uid, 1u);
  EXPECT_EQ(st.st_gid, 1u);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
}

}  // namespace
