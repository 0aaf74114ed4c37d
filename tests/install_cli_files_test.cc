// install's per-file sequence: the -C comparison, the strip child,
// timestamps, owner and mode, as root and as an ordinary user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "fault_injection.h"
#include "install_cli_support.h"
#include "syscall_filter.h"

namespace {

// Checks what install does with one file after another: whether -C may skip the copy, then
// stripping, times, owner and mode, and what is left when a step fails. A test prepares the source
// and often a destination, runs install as the suite's user, as the unprivileged user or in a
// child process changed beforehand, and then inspects the files. The time defined here lies far in
// the past and is given to files before a run. A destination that still has it was not rewritten,
// and one that receives it got it from its source.
constexpr time_t old_time = 1000000000;

// The fixture provides the source src and the empty directory d. Tests that run as the
// unprivileged user first hand d over to that user, since it has to create files there.
class InstallFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("src", "contents\n");
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    options.cwd = dir.path();
  }

  run_result run(const std::vector<std::string>& args, const std::string& locale = "C") {
    return run_install(args, options, locale);
  }

  // Uses fresh options, so the change of user does not stick to the fixture's own options and a
  // later run in the same test is unaffected.
  run_result run_as_nobody(const std::vector<std::string>& args) {
    run_options o;
    o.cwd = dir.path();
    o.as_nobody = true;
    return run_install(args, o, "C", {}, program);
  }

  // Sets the access time and the modification time alike, on a link itself and not on its target.
  // Call it after the last write to the file, because writing sets the modification time again. A
  // failed assertion leaves only this helper, not the test that called it.
  static void set_mtime(const std::string& path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  // A strip program that logs its argument count and arguments, one a line,
  // to strip.log, then runs BODY.
  std::string strip_program(const std::string& body = "") {
    std::string path = dir.write("strip.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" +
                                                 dir.path() + "/strip.log'\n" + body + "\n");
    // The script is started directly as a program and needs execute permission.
    chmod(path.c_str(), 0755);
    return path;
  }

  temp_dir dir;
  run_options options;
  std::string program = reachable_install();
};

// Each row sets up a destination and says whether -C must leave it alone. The content has to equal
// the source's afterwards in both cases, so a wrong skip is noticed twice.
TEST_F(InstallFiles, CompareSkipsOnlyAnIdenticalDestination) {
  // The IDs and mode are those of the destination before the run. The two defaults at the end
  // describe the source, so a row names them only where the source matters.
  struct compare_case {
    std::string name;
    std::vector<std::string> options;  // besides -C
    std::string content;                // of the destination
    mode_t mode;
    uid_t uid;
    gid_t gid;
    bool skipped;
    std::string source_content = "contents\n";
    mode_t source_mode = 0644;
  };
  // The destination is compared with what the options would produce: mode 0644 is a difference by
  // default, but none with -m 644. A set-user-ID, set-group-ID or sticky bit in the given mode,
  // the destination or the source forces a copy even if all else is equal. The row with 4096 equal
  // bytes and then one that differs fails if only the first block is compared.
  const std::vector<compare_case> cases = {
      {"identical", {}, "contents\n", 0755, 0, 0, true},
      {"other content", {}, "CONTENTS\n", 0755, 0, 0, false},
      {"longer", {}, "contents\n+", 0755, 0, 0, false},
      {"mode", {}, "contents\n", 0644, 0, 0, false},
      {"mode given", {"-m", "644"}, "contents\n", 0644, 0, 0, true},
      {"owner", {}, "contents\n", 0755, 1, 0, false},
      {"group", {}, "contents\n", 0755, 0, 1, false},
      {"owner given", {"-o", "daemon"}, "contents\n", 0755, 1, 0, true},
      {"group given", {"-g", "bin"}, "contents\n", 0755, 0, 2, true},
      {"owner by number", {"-o", "2", "-g", "1"}, "contents\n", 0755, 2, 1, true},
      {"set-user-ID mode", {"-m", "4755"}, "contents\n", 04755, 0, 0, false},
      {"set-group-ID destination", {"-m", "2755"}, "contents\n", 02755, 0, 0, false},
      {"sticky source", {}, "contents\n", 0755, 0, 0, false, "contents\n", 01644},
      {"empty files", {}, "", 0755, 0, 0, true, ""},
      {"second block differs", {}, std::string(4096, 'x') + "b", 0755, 0, 0, false,
       std::string(4096, 'x') + "a"},
      {"several equal blocks", {}, std::string(10000, 'y'), 0755, 0, 0, true,
       std::string(10000, 'y')},
  };
  // Remembers that rows were passed over, so the test is marked as skipped only after the rows
  // that an ordinary user can run.
  bool cases_left_out = false;
  // A copy, because the IDs are replaced below for an ordinary user.
  for (compare_case c : cases) {
    SCOPED_TRACE(c.name);
    // An ordinary user has only its own IDs, in the place of root's.
    if (geteuid() != 0) {
      bool ids_given = std::find_if(c.options.begin(), c.options.end(), [](auto& o) {
                         return o == "-o" || o == "-g";
                       }) != c.options.end();
      // Only root can give files to other owners, so these rows are left out. In the others, 0
      // means the user running the suite and is replaced by its own IDs.
      if (c.uid != 0 || c.gid != 0 || ids_given) {
        cases_left_out = true;
        continue;
      }
      c.uid = geteuid();
      c.gid = getegid();
    }
    std::string source = dir.write("s", c.source_content);
    ASSERT_EQ(chmod(source.c_str(), c.source_mode), 0);
    std::string dest = dir.write("d/s", c.content);
    // The owner is set before the mode, because chown can clear the set-user-ID and set-group-ID
    // bits that some rows need. The time comes after the content has been written.
    ASSERT_EQ(chown(dest.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(dest.c_str(), c.mode), 0);
    set_mtime(dest, old_time);
    ino_t inode = status_of(dest).st_ino;

    std::vector<std::string> args = {"-C"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"s", "d"});
    run_result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dest), c.source_content);
    struct stat st = status_of(dest);
    // Both signs are needed. A file rewritten in place keeps its inode but gets a new time, and a
    // file that was removed and made again may be given the same inode number.
    bool untouched = st.st_mtime == old_time && st.st_ino == inode;
    EXPECT_EQ(untouched, c.skipped);
  }
  if (cases_left_out) GTEST_SKIP() << "needs root: the cases of other owners";
}

TEST_F(InstallFiles, CompareTakesAReadErrorForADifference) {
  // Two blocks, the second different; the source's second read fails. Taken
  // for the end of the file, it would leave the old content in place.
  std::string block(4096, 'z');
  dir.write("two", block + block);
  std::string dest = dir.write("d/two", block + std::string(4096, 'y'));
  // The default mode has to match already; otherwise the mode alone would force the copy and the
  // failing read would prove nothing.
  ASSERT_EQ(chmod(dest.c_str(), 0755), 0);
  run_options o;
  o.cwd = dir.path();
  // The comparison reads the two files in turn: the source's first block, the destination's first
  // block, then the source's second block, which is the third read and fails with EIO.
  fault_run r = run_with_fault("install", {"-C", "two", "d"}, fault("read", 3, EIO), o);
  ASSERT_TRUE(r.reported) << "the fault shim did not run";
  // Shows that the third read was reached, so the copy follows from the error and not from an
  // earlier difference.
  EXPECT_TRUE(r.injected);
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.err, "");
  EXPECT_EQ(read_file(dest), block + block);
  // Only the target directory stays open to the end.
  for (const std::string& fd : r.open_fds) EXPECT_EQ(fd.substr(fd.find(' ') + 1), dir / "d");
}

// The link's target has the same content and the default mode. A comparison that followed the link
// would find nothing to do and leave it; instead a regular file must take its place.
TEST_F(InstallFiles, CompareDoesNotFollowADestinationLink) {
  dir.write("d/target", "contents\n");
  ASSERT_EQ(chmod((dir / "d/target").c_str(), 0755), 0);
  ASSERT_EQ(symlink("target", (dir / "d/src").c_str()), 0);
  run_result r = run({"-C", "src", "d"});
  EXPECT_EQ(r.status, 0);
  struct stat st = status_of(dir / "d/src");
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(dir / "d/src"), "contents\n");
}

TEST_F(InstallFiles, SkippedCopyStillGetsOwnerAndMode) {
  // As an ordinary user: an identical file of its own is kept and its mode
  // set again.
  ASSERT_EQ(chown((dir / "d").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  std::string dest = dir.write("d/src", "contents\n");
  ASSERT_EQ(chown(dest.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  ASSERT_EQ(chmod(dest.c_str(), 0755), 0);
  set_mtime(dest, old_time);
  run_result r = run_as_nobody({"-C", "src", "d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Setting the mode changes the status change time but not the modification time, so this still
  // shows that the content was not copied.
  EXPECT_EQ(status_of(dest).st_mtime, old_time);

  // Owned by root: not the real user's, so it is copied.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a destination owned by another user";
  // Only the owner and group change here. Content, mode and modification time stay as they were,
  // so the copy that follows can be caused by the owner alone.
  ASSERT_EQ(chown(dest.c_str(), 0, 0), 0);
  r = run_as_nobody({"-C", "src", "d"});
  EXPECT_EQ(r.status, 0);
  // The unprivileged user owns d and can therefore replace a file of root's in it; the new file
  // belongs to that user.
  EXPECT_EQ(status_of(dest).st_uid, 65534u);
  EXPECT_NE(status_of(dest).st_mtime, old_time);
}

// Runs PROGRAM with ARGS in DIR after PREPARE has changed the child process
// (false: it could not); returns the exit status and standard error.
template <typename Prepare>
run_result run_prepared(const std::string& program, const temp_dir& dir,
                        const std::vector<std::string>& args, Prepare prepare) {
  // The child's standard error goes to this file and is read back after it has ended. Standard
  // output is not captured, so r.out is not filled in.
  std::string err_path = dir / "stderr";
  pid_t pid = fork();
  if (pid == 0) {
    // The array points into the strings of args, which live until execve. The casts only satisfy
    // its signature.
    std::vector<char*> argv = {const_cast<char*>("install")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The leak checker would need calls that some tests make fail.
    char* envp[] = {const_cast<char*>("LC_ALL=C"), const_cast<char*>("PATH=/usr/bin:/bin"),
                    const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"), nullptr};
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Done before prepare, whose changes could make these calls fail. The child leaves through
    // _exit, so it does not run the test program's cleanup. The statuses tell the failures apart:
    // 126 for this setup, 125 for prepare and 127 for execve.
    if (err < 0 || dup2(err, 2) < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    if (!prepare()) _exit(125);
    execve(program.c_str(), argv.data(), envp);
    _exit(127);
  }
  run_result r;
  int status;
  // If fork or waitpid fails, or a signal ends the child, the status keeps the value that
  // run_result starts with.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  r.err = read_file(err_path);
  return r;
}

// With real user and group 65534 but effective root.
bool real_ids_of_nobody() { return setresgid(65534, 0, 0) == 0 && setresuid(65534, 0, 0) == 0; }

// The process has the real IDs 65534 and the effective IDs 0. A destination owned by 0:0 matches
// the effective IDs and is still copied, so the real ones decide; 65534:0 shows that the group has
// to match as well.
TEST_F(InstallFiles, CompareWantsTheRealUserAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: splitting real and effective IDs";
  struct owner_case {
    uid_t uid;
    gid_t gid;
    bool skipped;
  };
  for (const owner_case& c : {owner_case{65534, 65534, true}, owner_case{0, 0, false},
                              owner_case{65534, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid));
    std::string dest = dir.write("d/src", "contents\n");
    ASSERT_EQ(chown(dest.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(dest.c_str(), 0755), 0);
    set_mtime(dest, old_time);
    EXPECT_EQ(run_prepared(program, dir, {"-C", "src", "d"}, real_ids_of_nobody).status, 0);
    EXPECT_EQ(status_of(dest).st_mtime == old_time, c.skipped);
  }
}

// Without -o or -g the copy belongs to the unprivileged user and still gets the default mode. With
// -o root the change of owner is refused, since only a privileged process may give files away.
TEST_F(InstallFiles, OwnerBeforeModeAsAnOrdinaryUser) {
  ASSERT_EQ(chown((dir / "d").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  run_result r = run_as_nobody({"src", "d/plain"});
  EXPECT_EQ(r.status, 0);
  struct stat st = status_of(dir / "d/plain");
  EXPECT_EQ(st.st_uid, unprivileged_uid());
  EXPECT_EQ(st.st_gid, unprivileged_gid());
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // The refused owner change leaves nothing under the name; the next
  // source is still tried.
  dir.write("other", "other\n");
  r = run_as_nobody({"-o", "root", "-m", "644", "src", "other", "d"});
  EXPECT_EQ(r.status, 1);
  // Two messages, one for each source: the first refusal makes the run fail but does not end it.
  EXPECT_EQ(r.err,
            install_error("cannot change ownership of 'd/src': Operation not permitted") +
                install_error("cannot change ownership of 'd/other': Operation not permitted"));
  EXPECT_FALSE(exists(dir / "d/src"));

  // Giving a file to one's own IDs works.
  std::string owner =
      unprivileged_uid() == 65534 ? "nobody" : std::to_string(unprivileged_uid());
  // The owner is given by name if the unprivileged user is 65534 and by number otherwise. Setting
  // a file to the IDs it already has needs no privilege.
  r = run_as_nobody({"-o", owner, "-g", std::to_string(unprivileged_gid()), "-m", "640", "src",
                     "d/own"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(mode_of(dir / "d/own"), 0640u);
}

// The log must hold the count 1 and then the argument, so a name with a blank or a newline that
// was split into several arguments would be seen at once.
TEST_F(InstallFiles, StripReceivesTheDestinationAsOneArgument) {
  std::string strip = strip_program();
  struct strip_case {
    std::vector<std::string> args;
    // Differs from dest in two rows: a name with a leading dash arrives as ./-lead, so that the
    // strip program cannot take it for an option, and an absolute name arrives in full.
    std::string argument;  // what the strip program must receive
    std::string dest;
  };
  const std::vector<strip_case> cases = {
      {{"src", "d"}, "d/src", "d/src"},
      {{"--", "src", "-lead"}, "./-lead", "-lead"},
      {{"src", "with space\nand newline\xff"}, "with space\nand newline\xff",
       "with space\nand newline\xff"},
      {{"-t", "d", "src"}, "d/src", "d/src"},
      {{"src", dir / "abs"}, dir / "abs", "abs"},
  };
  for (const strip_case& c : cases) {
    SCOPED_TRACE(show_install_args(c.args));
    // The script appends to its log, so the lines of the previous row would spoil the comparison.
    unlink((dir / "strip.log").c_str());
    std::vector<std::string> args = {"-s", "--strip-program=" + strip};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string log = read_file(dir / "strip.log");
    EXPECT_EQ(log, "1\n" + c.argument + "\n");
    // This strip program only writes its log, so the copy keeps the source's content.
    EXPECT_EQ(read_file(dir / c.dest), "contents\n");
    EXPECT_EQ(mode_of(dir / c.dest), 0755u);
  }
}

TEST_F(InstallFiles, StripFailures) {
  dir.write("bad", "bad\n");
  std::string strip = strip_program("case \"$1\" in *bad) exit 3;; *kill) kill -9 $$;; esac");
  run_result r = run({"-s", "--strip-program", strip, "bad", "src", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("strip process terminated abnormally"));
  EXPECT_FALSE(exists(dir / "d/bad"));
  EXPECT_EQ(read_file(dir / "d/src"), "contents\n");

  dir.write("kill", "k\n");
  r = run({"-s", "--strip-program", strip, "kill", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("strip process terminated abnormally"));
  EXPECT_FALSE(exists(dir / "d/kill"));

  // A program that cannot be run: the child's message, then the parent's.
  r = run({"-s", "--strip-program=no-such-strip-program", "src", "new"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            install_error("cannot run 'no-such-strip-program': No such file or directory") +
                install_error("strip process terminated abnormally"));
  EXPECT_FALSE(exists(dir / "new"));

  // When the failed copy cannot be removed, the run stops at once.
  ASSERT_EQ(unlink((dir / "d/src").c_str()), 0);
  std::string blocking = strip_program("rm -f \"$1\"; mkdir \"$1\"; : > \"$1/x\"; exit 1");
  r = run({"-s", "--strip-program", blocking, "src", "bad", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("strip process terminated abnormally") +
                       install_error("cannot unlink 'd/src': Directory not empty"));
  EXPECT_FALSE(exists(dir / "d/bad"));
}

// Runs PROGRAM with ARGS in DIR while system call NUMBER fails with ERRNUM
// (only when its second argument is 0, with ONLY_NULL_ARG1).
run_result run_with_failing_call(const std::string& program, const temp_dir& dir,
                                 const std::vector<std::string>& args, long number, int errnum,
                                 bool only_null_arg1 = false) {
  // The call is made to fail in the child just before execve, so install runs under it from its
  // first instruction while the test process is unaffected. If it cannot be set up, the status is
  // 125.
  return run_prepared(program, dir, args,
                      [&] { return fail_syscall(number, errnum, only_null_arg1, 0); });
}

TEST_F(InstallFiles, FailingSystemCallsOfTheSequence) {
  if (!syscall_filters_available()) GTEST_SKIP() << "seccomp filters are not available here";
  std::string strip = strip_program();
  // A fork (a clone without a new stack) is refused.
  run_result r = run_with_failing_call(
      program, dir, {"-s", "--strip-program=" + strip, "src", "d"}, SYS_clone, EAGAIN, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("fork system call failed: Resource temporarily unavailable"));
  EXPECT_FALSE(exists(dir / "d/src"));

  r = run_with_failing_call(program, dir, {"-s", "--strip-program=" + strip, "src", "d"},
                            SYS_wait4, ECHILD);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("waiting for strip: No child processes"));
  EXPECT_FALSE(exists(dir / "d/src"));

  r = run_with_failing_call(program, dir, {"-m", "644", "src", "d"}, SYS_fchmod, EROFS);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            install_error("cannot change permissions of 'd/src': Read-only file system"));
  EXPECT_FALSE(exists(dir / "d/src"));
}

// While SIGCHLD is ignored the kernel discards ended children and waiting for one fails with
// ECHILD, which would give the message about waiting for strip. An ignored signal stays ignored
// across exec, so install has to cope with it. The shell receives the program as $0 and the
// arguments after it as $@.
TEST_F(InstallFiles, StripWorksWhenTheCallerIgnoresChildSignals) {
  std::string strip = strip_program();
  // The shell's empty trap is inherited by install as an ignored signal.
  run_result r = run_program("/bin/sh", {"-c", "trap '' CHLD; exec \"$0\" \"$@\"", program,
                                         "-s", "--strip-program=" + strip, "src", "d"},
                             options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "strip.log"), "1\nd/src\n");
}

// Sources with times past what a 32-bit count of seconds holds (2038 and
// 2106), or before 1970, are copied, keep their times with -p, and are
// compared by -C like any other.
TEST_F(InstallFiles, TimesBeyondThirtyTwoBits) {
  ASSERT_EQ(sizeof(time_t), 8u) << "this build counts times in 32 bits";
  for (int64_t seconds : {(int64_t{1} << 31) + 7, (int64_t{1} << 32) + 9, int64_t{-86400}}) {
    const time_t when = static_cast<time_t>(seconds);
    SCOPED_TRACE("time " + std::to_string(seconds));
    timespec times[2] = {{when, 123456789}, {when + 1, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0), 0);
    const struct stat source = status_of(dir / "src");
    if (source.st_mtim.tv_sec != when + 1 || source.st_atim.tv_sec != when)
      GTEST_SKIP() << "the file system of the temporary directory does not keep the time "
                   << when << " s";

    run_result r = run({"-p", "-m", "644", "src", "d/kept"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const struct stat kept = status_of(dir / "d/kept");
    EXPECT_EQ(kept.st_atim.tv_sec, when);
    EXPECT_EQ(kept.st_mtim.tv_sec, when + 1);
    EXPECT_EQ(kept.st_atim.tv_nsec, source.st_atim.tv_nsec);
    EXPECT_EQ(kept.st_mtim.tv_nsec, source.st_mtim.tv_nsec);

    // The first run copies, the second finds the copy identical.
    for (int round = 0; round < 2; round++) {
      r = run({"-C", "-m", "644", "src", "d/compared"});
      EXPECT_EQ(r.status, 0) << "round " << round;
      EXPECT_EQ(r.err, "") << "round " << round;
    }
    const ino_t inode = status_of(dir / "d/compared").st_ino;
    r = run({"-C", "-v", "-m", "644", "src", "d/compared"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(status_of(dir / "d/compared").st_ino, inode) << "the identical copy was replaced";
    EXPECT_EQ(read_file(dir / "d/compared"), "contents\n");

    // Plain copies need the source's status too.
    r = run({"-m", "644", "src", "d/plain"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* name : {"d/kept", "d/compared", "d/plain"}) unlink((dir / name).c_str());
  }
}

// The strip program rewrites the copy and so gives it the current time. The old time can be on the
// file afterwards only if install set it after stripping.
TEST_F(InstallFiles, TimestampsAreAppliedAfterStripping) {
  set_mtime(dir / "src", old_time);
  std::string strip = strip_program("echo stripped > \"$1\"");
  run_result r = run({"-p", "-s", "--strip-program", strip, "src", "d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  struct stat st = status_of(dir / "d/src");  // before reading it changes the access time
  EXPECT_EQ(st.st_mtime, old_time);
  EXPECT_EQ(st.st_atime, old_time);
  EXPECT_EQ(read_file(dir / "d/src"), "stripped\n");

  // Without stripping the copy engine keeps the times of a regular source;
  // those of anything else are set afterwards.
  r = run({"-p", "src", "d/kept"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(status_of(dir / "d/kept").st_mtime, old_time);
  struct stat null_status = status_of("/dev/null");
  // The source is a device, but the copy must be an empty regular file with the device's
  // modification time, down to the nanoseconds.
  r = run({"-p", "-m", "644", "/dev/null", "d/empty"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  st = status_of(dir / "d/empty");
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mtim.tv_sec, null_status.st_mtim.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, null_status.st_mtim.tv_nsec);

  r = run({"-p", "missing", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("cannot stat 'missing': No such file or directory"));
}

}  // namespace
