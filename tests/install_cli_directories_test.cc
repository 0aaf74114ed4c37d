// install -d and -D: making directories one component at a time, the
// fix-up of an existing directory, progress lines and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install_cli_support.h"

namespace {

class InstallDirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("src", "payload\n");
    options.cwd = dir.path();
  }

  run_result run(const std::vector<std::string>& args, const std::string& locale = "C") {
    return run_install(args, options, locale);
  }

  // Runs a copy of install in CWD as uid/gid 65534, or as the ordinary user
  // running the suite.
  run_result run_as_nobody(const std::vector<std::string>& args, const std::string& cwd) {
    run_options o;
    o.cwd = cwd;
    o.as_nobody = true;
    return run_install(args, o, "C", {}, program);
  }

  void make_dir(const std::string& name, mode_t mode) {
    ASSERT_EQ(mkdir((dir / name).c_str(), 0700), 0);
    ASSERT_EQ(chmod((dir / name).c_str(), mode), 0);
  }

  std::string creating(const std::string& name) {
    return "install: creating directory '" + name + "'\n";
  }

  temp_dir dir;
  run_options options;
  std::string program = reachable_install();
};

TEST_F(InstallDirectories, EveryMissingComponentIsMadeAndAnnounced) {
  run_result r = run({"-v", "-m", "700", "-d", "a/b/c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, creating("a") + creating("a/b") + creating("a/b/c"));
  EXPECT_EQ(mode_of(dir / "a"), 0755u);
  EXPECT_EQ(mode_of(dir / "a/b"), 0755u);
  EXPECT_EQ(mode_of(dir / "a/b/c"), 0700u);

  // Runs of slashes and single dots are skipped; nothing existing is announced.
  r = run({"-v", "-d", "a//b/./c/d", "p//q/./r"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, creating("a//b/./c/d") + creating("p") + creating("p//q") +
                       creating("p//q/./r"));
  EXPECT_TRUE(is_directory(dir / "p/q/r"));
  EXPECT_TRUE(is_directory(dir / "a/b/c/d"));

  // An absolute name: the first component keeps its leading slash.
  std::string abs = dir / "abs/x";
  r = run({"--verbose", "--directory", abs});
  EXPECT_EQ(r.out, creating(dir / "abs") + creating(abs));
  EXPECT_TRUE(is_directory(abs));

  // Double dots climb; each relative operand starts from where the run did.
  r = run({"-d", "-v", "a/../m/n", "o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, creating("a/../m") + creating("a/../m/n") + creating("o"));
  EXPECT_TRUE(is_directory(dir / "m/n"));
  EXPECT_TRUE(is_directory(dir / "o"));
}

TEST_F(InstallDirectories, OddNamesAreQuotedForTheShell) {
  for (const std::string& locale : install_locales) {
    SCOPED_TRACE(locale);
    std::string name = locale + " sp\nnl\xff-";
    run_result r = run({"-v", "-d", "--", "-" + name}, locale);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "install: creating directory '-" + locale + " sp'$'\\n''nl'$'\\377''-'\n");
    EXPECT_TRUE(is_directory(dir / ("-" + name)));
  }
}

TEST_F(InstallDirectories, ExistingDirectoryIsFixedUp) {
  struct fix_case {
    std::vector<std::string> options;
    mode_t before;
    mode_t after;
  };
  const std::vector<fix_case> cases = {
      {{"-m", "755"}, 02700, 02755},    // unmentioned set-group-ID survives
      {{"-m", "00755"}, 02700, 0755},   // five digits mention it
      {{}, 02777, 0755},                // the default mentions every bit
      {{"-m", "g-w"}, 0775, 0755},      // only the mentioned bit changes
      {{"-m", "u=rwx"}, 01777, 01777},
      {{"-m", "go="}, 0777, 0700},
  };
  for (const fix_case& c : cases) {
    SCOPED_TRACE(show_install_args(c.options));
    rmdir((dir / "e").c_str());
    make_dir("e", c.before);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-v", "-d", "e"});
    run_result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mode_of(dir / "e"), c.after);
  }
}

TEST_F(InstallDirectories, OwnerAndGroupOfMadeAndExistingDirectories) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: changing owners";
  make_dir("old", 0700);
  run_result r = run({"-o", "daemon", "-g", "bin", "-m", "750", "-d", "old", "new/sub"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* name : {"old", "new/sub"}) {
    struct stat st = status_of(dir / name);
    EXPECT_EQ(st.st_uid, 1u) << name;
    EXPECT_EQ(st.st_gid, 2u) << name;
    EXPECT_EQ(st.st_mode & 07777, 0750u) << name;
  }
  // Ancestors keep the process's owner.
  EXPECT_EQ(status_of(dir / "new").st_uid, 0u);
}

TEST_F(InstallDirectories, FailuresAreReportedAndTheNextOperandIsMade) {
  dir.write("file");
  for (const std::string& locale : install_locales) {
    SCOPED_TRACE(locale);
    rmdir((dir / "after").c_str());
    run_result r = run({"-d", "file", "file/sub", "after"}, locale);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              install_error("cannot create directory " + message_quoted(locale, "file") +
                            ": File exists") +
                  install_error("cannot create directory " + message_quoted(locale, "file") +
                                ": Not a directory"));
    EXPECT_TRUE(is_directory(dir / "after"));
  }
}

TEST_F(InstallDirectories, UnprivilegedFailures) {
  make_dir("ro", 0755);
  make_dir("ro/own", 0755);
  ASSERT_EQ(chown((dir / "ro/own").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);

  run_result r = run_as_nobody({"-d", "ro/x/y", "ro/own", "mine"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The creation's permission error, not the failed change into it; the
  // name ends at the component that failed.
  EXPECT_EQ(r.err, install_error("cannot create directory 'ro/x': Permission denied"));
  EXPECT_TRUE(is_directory(dir / "mine"));
  EXPECT_EQ(status_of(dir / "mine").st_uid, unprivileged_uid());
  // The same for a last component, in every mode of fix-up.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-d", "ro/new"}, {"-d", "-m", "700", "ro/new"},
        {"-d", "-o", "root", "ro/new"}}) {
    r = run_as_nobody(args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, install_error("cannot create directory 'ro/new': Permission denied"));
  }

  r = run_as_nobody({"-o", "root", "-d", "ro/own", "mine2"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("cannot change owner and permissions of 'ro/own': "
                                 "Operation not permitted") +
                       install_error("cannot change owner and permissions of 'mine2': "
                                     "Operation not permitted"));
  // A made directory that could not change hands stays closed to others.
  EXPECT_EQ(mode_of(dir / "mine2"), 0700u);

  r = run_as_nobody({"-D", "src", "ro/x/f"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("cannot create directory 'ro/x': Permission denied"));
}

TEST_F(InstallDirectories, UnreadableStartingDirectory) {
  // The unprivileged user may enter and write, but not read, the starting directory: the
  // working directory cannot be saved, so a child does the directory work.
  make_dir("start", 0300);
  ASSERT_EQ(chown((dir / "start").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  const std::string start = dir / "start";
  run_result r = run_as_nobody({"-v", "-d", "a/b", "c/d", "e"}, start);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, creating("a") + creating("a/b") + creating("c") + creating("c/d") +
                       creating("e"));
  for (const char* name : {"a/b", "c/d", "e"}) EXPECT_TRUE(is_directory(start + "/" + name));
  EXPECT_FALSE(exists(start + "/a/b/c"));

  // A failing operand in the child still fails the run.
  ASSERT_EQ(mkdir((start + "/locked").c_str(), 0500), 0);
  ASSERT_EQ(chown((start + "/locked").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  r = run_as_nobody({"-d", "locked/x/y", "f/g"}, start);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("cannot create directory 'locked/x': Permission denied"));
  EXPECT_TRUE(is_directory(start + "/f/g"));

  // -D in form 1: the child makes the leading directories, the parent
  // installs the file by its relative name.
  dir.write("start/src", "payload\n");
  ASSERT_EQ(chown((start + "/src").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  r = run_as_nobody({"-D", "-v", "src", "x/y/file"}, start);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(creating("x") + creating("x/y"), 0), 0u) << r.out;
  EXPECT_EQ(read_file(start + "/x/y/file"), "payload\n");

  r = run_as_nobody({"-D", "src", "locked/z/file"}, start);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("cannot create directory 'locked/z': Permission denied"));
}

TEST_F(InstallDirectories, LeadingDirectoriesOfTheDestination) {
  run_result r = run({"-D", "-v", "src", "x/y/z"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(creating("x") + creating("x/y"), 0), 0u) << r.out;
  EXPECT_EQ(read_file(dir / "x/y/z"), "payload\n");
  EXPECT_EQ(mode_of(dir / "x"), 0755u);
  EXPECT_EQ(mode_of(dir / "x/y"), 0755u);

  // An existing link among the leading directories is followed.
  make_dir("real", 0755);
  ASSERT_EQ(symlink("real", (dir / "link").c_str()), 0);
  r = run({"-D", "src", "link/sub/f"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "real/sub/f"), "payload\n");

  // Absolute names on both sides.
  r = run({"-D", dir / "src", dir / "abs/p/q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "abs/p/q"), "payload\n");

  // A leading component that is a file: nothing is installed.
  r = run({"-D", "src", "src/sub/f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("cannot create directory 'src': Not a directory"));
}

TEST_F(InstallDirectories, MissingTargetDirectoryIsMadeOnceForAllSources) {
  dir.write("second", "two\n");
  run_result r = run({"-D", "-v", "-m", "644", "-t", "t/u/v", "src", "second"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(creating("t") + creating("t/u") + creating("t/u/v"), 0), 0u) << r.out;
  EXPECT_EQ(r.out.find(creating("t"), 1), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir / "t/u/v/src"), "payload\n");
  EXPECT_EQ(read_file(dir / "t/u/v/second"), "two\n");
  EXPECT_EQ(mode_of(dir / "t/u/v/second"), 0644u);

  // When it cannot be made, the first source says why and the rest fail.
  make_dir("ro", 0555);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  r = run_as_nobody({"-D", "-t", "ro/v", "src", "second"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("cannot create directory 'ro/v': Permission denied"));
}

}  // namespace
