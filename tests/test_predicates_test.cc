// The test program's file, string and terminal operators on real fixtures.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "in_child.h"
#include "temp_dir.h"
#include "test_program_support.h"

namespace {

// Runs the test program against files of many kinds and checks the exit status and diagnostics of
// its file, string and terminal operators. SetUp builds the shared files before a test body
// starts, and the helpers add files with a chosen mode or chosen times. The tests list command
// lines with their expected status, where 0 is true, 1 false and 2 an error, and hand them to
// expect_cases, which runs the program once per case. Tests that need root, a block device, fine
// timestamps or a terminal skip where the machine can't provide them. The last test runs this same
// binary again to check one such skip.
class TestPredicates : public ::testing::Test {
 protected:
  void SetUp() override {
    regular = dir.write("regular", "data");
    empty = dir.write("empty");
    sub = dir / "dir";
    // A fatal failure recorded during SetUp makes googletest leave out the test body, so no test
    // works on a half-built set of files.
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    link = dir / "link";
    // The relative target is resolved from the link's own directory, so it names the "regular"
    // file beside it.
    ASSERT_EQ(symlink("regular", link.c_str()), 0);
    dangling = dir / "dangling";
    // Nothing creates "nowhere": the link itself exists, but following it fails. That separates -h
    // and -L, which look at the link, from operators that look at its target.
    ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);
    dir_link = dir / "dir-link";
    ASSERT_EQ(symlink("dir", dir_link.c_str()), 0);
    fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    socket_path = dir / "socket";
    bind_socket(socket_path);
    setuid_file = with_mode("setuid", 04755);
    setgid_file = with_mode("setgid", 02755);
    sticky_dir = dir / "sticky";
    ASSERT_EQ(mkdir(sticky_dir.c_str(), 0755), 0);
    // The mode given to mkdir is filtered by the umask and may lose bits, whereas chmod sets 01777
    // exactly, sticky bit included.
    ASSERT_EQ(chmod(sticky_dir.c_str(), 01777), 0);
    missing = dir / "missing";
  }

  // Creates a one-byte file, so -s holds for it, and sets the mode with chmod because the umask
  // doesn't affect that. The check is an EXPECT since the ASSERT macros can't be used in a
  // function that returns a value.
  std::string with_mode(const std::string& name, mode_t mode) {
    std::string p = dir.write(name, "x");
    EXPECT_EQ(chmod(p.c_str(), mode), 0);
    return p;
  }

  // Binding is what creates the socket's file system entry, and the entry stays after the
  // descriptor is closed. No listener is needed to test the file's type.
  static void bind_socket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Strictly less, because the copy below takes size() + 1 bytes to include the terminating NUL.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }

  // Sets FILE's access and modification times (seconds, nanoseconds).
  static void set_times(const std::string& file, timespec atime, timespec mtime) {
    timespec times[2] = {atime, mtime};
    // The array order is fixed by the call: access time first, modification time second. With
    // AT_SYMLINK_NOFOLLOW a symbolic link would get the times itself instead of its target.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  temp_dir dir;
  std::string regular, empty, sub, link, dangling, dir_link, fifo, socket_path;
  std::string setuid_file, setgid_file, sticky_dir, missing;
};

// Crosses 13 operators with 14 operands. Only the true results are listed and the rest must be
// false, so a file added to the list is checked against all the operators. Three pairs are left
// out, which makes 179 cases.
TEST_F(TestPredicates, FileTypesAndModeBits) {
  struct row {
    std::string op;
    std::vector<std::string> true_for;
    std::vector<std::string> not_asked = {};  // results the file system decides
  };
  // The missing path and the empty operand appear in no row's true list, so they must give status
  // 1 without a diagnostic.
  const std::vector<std::string> all = {regular,     empty,       sub,        link,
                                        dangling,    dir_link,    fifo,       socket_path,
                                        setuid_file, setgid_file, sticky_dir, missing,
                                        "/dev/null", ""};
  const std::vector<row> rows = {
      {"-e", {regular, empty, sub, link, dir_link, fifo, socket_path, setuid_file, setgid_file,
              sticky_dir, "/dev/null"}},
      {"-f", {regular, empty, link, setuid_file, setgid_file}},
      {"-d", {sub, dir_link, sticky_dir}},
      {"-h", {link, dangling, dir_link}},
      {"-L", {link, dangling, dir_link}},
      {"-p", {fifo}},
      {"-S", {socket_path}},
      {"-c", {"/dev/null"}},
      {"-b", {}},
      {"-s", {regular, link, setuid_file, setgid_file}, {sub, dir_link, sticky_dir}},
      {"-u", {setuid_file}},
      {"-g", {setgid_file}},
      {"-k", {sticky_dir}},
  };
  for (const auto& r : rows) {
    std::vector<test_case> cases;
    for (const auto& file : all) {
      if (std::find(r.not_asked.begin(), r.not_asked.end(), file) != r.not_asked.end()) continue;
      // For -s, the regular file is listed and expects 0, the fifo isn't and expects 1, and the
      // directory was already passed over above.
      bool expected = std::find(r.true_for.begin(), r.true_for.end(), file) != r.true_for.end();
      cases.push_back({{r.op, file}, expected ? 0 : 1});
    }
    expect_cases(cases);
  }
}

TEST_F(TestPredicates, BlockDevice) {
  std::string block = dir / "block";
  if (mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0) {
    // An ordinary user may not make one, but can look at the system's.
    block.clear();
    if (DIR* dev = opendir("/dev")) {
      struct stat st;
      // The scan stops at the first block device because a non-empty path ends the loop, which is
      // why the path was cleared first. Names are looked up relative to the open directory, and
      // symbolic links are not followed, so only a real device node is taken.
      for (dirent* e; block.empty() && (e = readdir(dev)) != nullptr;)
        if (fstatat(dirfd(dev), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISBLK(st.st_mode))
          block = std::string("/dev/") + e->d_name;
      closedir(dev);
    }
    if (block.empty()) GTEST_SKIP() << "needs root: no block device to make or to find in /dev";
  }
  expect_cases({{{"-b", block}, 0}, {{"-c", block}, 1}, {{"-e", block}, 0}, {{"-f", block}, 1}});
}

TEST_F(TestPredicates, StringTests) {
  // In the case with two "-n" arguments, the second is a plain non-empty operand, not another
  // operator.
  expect_cases({
      {{"-n", "x"}, 0},
      {{"-n", ""}, 1},
      {{"-z", ""}, 0},
      {{"-z", "x"}, 1},
      {{"-n", "-n"}, 0},
      {{"abc", "=", "abc"}, 0},
      {{"abc", "==", "abc"}, 0},
      {{"abc", "=", "abd"}, 1},
      {{"abc", "!=", "abd"}, 0},
      {{"abc", "!=", "abc"}, 1},
      {{"", "=", ""}, 0},
      {{"a", "=", "a "}, 1},
      // Bytes, not collation: "e" with an acute accent precomposed and not.
      {{"\xC3\xA9", "=", "e\xCC\x81"}, 1},
      // "-l" means nothing to a string comparison: the strings are compared.
      {{"-l", "abc", "=", "abc"}, 0},
      {{"-l", "abc", "=", "3"}, 1},
      {{"abc", "=", "-l", "abc"}, 0},
      {{"abc", "=", "-l", "xyz"}, 1},
      {{"abc", "!=", "-l", "xyz"}, 0},
      {{"x", "=", "-l"}, 1},
  });
  // Repeated in a UTF-8 locale, where a comparison by collation could treat the two spellings
  // differently. By bytes they differ even in length: two against three.
  expect_cases({{{"\xC3\xA9", "=", "e\xCC\x81"}, 1}}, "C.UTF-8");
}

TEST_F(TestPredicates, AccessAndOwnershipAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the super-user's access";
  // Root may read and write whatever the mode bits say, but executing a regular file needs at
  // least one execute bit. Hence mode 0000 passes -r and -w and fails -x, while 0001, an execute
  // bit for others only, is enough for -x.
  std::string none = with_mode("none", 0000);
  std::string exec_other = with_mode("exec-other", 0001);
  std::string theirs = with_mode("theirs", 0600);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  expect_cases({
      {{"-r", none}, 0},
      {{"-w", none}, 0},
      {{"-x", none}, 1},
      {{"-x", exec_other}, 0},
      {{"-x", regular}, 1},
      {{"-x", sub}, 0},
      {{"-r", missing}, 1},
      {{"-w", missing}, 1},
      {{"-x", missing}, 1},
      {{"-O", regular}, 0},
      {{"-G", regular}, 0},
      {{"-O", theirs}, 1},
      {{"-G", theirs}, 1},
      {{"-O", missing}, 1},
      {{"-G", missing}, 1},
  });
}

// Checks the same operators as uid 65534, where the mode bits do decide. The files must be made
// and given away while still root; only the program under test runs with the lesser identity.
TEST_F(TestPredicates, AccessAndOwnershipAsNobody) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: becoming uid 65534";
  std::string mine = with_mode("mine", 0644);          // root's, readable by all
  std::string private_file = with_mode("private", 0600);
  std::string theirs = with_mode("theirs", 0600);
  std::string theirs_exec = with_mode("theirs-exec", 0700);
  std::string group_rw = with_mode("group-rw", 0060);
  std::string their_dir = dir / "their-dir";
  ASSERT_EQ(mkdir(their_dir.c_str(), 0700), 0);
  for (const auto& p : {theirs, theirs_exec, their_dir})
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  // Root stays the owner and only the group changes. With mode 0060 access can come through the
  // group alone, so -r, -w and -G hold while -O doesn't.
  ASSERT_EQ(chown(group_rw.c_str(), 0, 65534), 0);
  run_options nobody;
  nobody.as_nobody = true;
  expect_cases(
      {
          {{"-r", mine}, 0},
          {{"-w", mine}, 1},
          {{"-x", mine}, 1},
          {{"-r", private_file}, 1},
          {{"-e", private_file}, 0},
          {{"-r", theirs}, 0},
          {{"-w", theirs}, 0},
          {{"-x", theirs}, 1},
          {{"-x", theirs_exec}, 0},
          {{"-x", their_dir}, 0},
          {{"-x", sub}, 0},
          {{"-w", sub}, 1},
          {{"-r", group_rw}, 0},
          {{"-w", group_rw}, 0},
          {{"-O", theirs}, 0},
          {{"-G", theirs}, 0},
          {{"-O", mine}, 1},
          {{"-G", mine}, 1},
          {{"-O", group_rw}, 1},
          {{"-G", group_rw}, 0},
      },
      "C", nobody);
}

TEST_F(TestPredicates, NanosecondTimestamps) {
  std::string older = dir.write("older"), newer = dir.write("newer");
  set_times(older, {1000, 0}, {2000, 100});
  set_times(newer, {1000, 0}, {2000, 101});
  struct stat st;
  ASSERT_EQ(stat(newer.c_str(), &st), 0);
  // Read back before the other cases are built: on a file system with coarser times the two files
  // would compare equal, and the one-nanosecond difference between 100 and 101 would be lost.
  if (st.st_mtim.tv_nsec != 101) GTEST_SKIP() << "the file system keeps no nanoseconds";
  std::string later_second = dir.write("later-second");
  set_times(later_second, {1000, 0}, {2001, 0});
  std::string touched = dir.write("touched"), untouched = dir.write("untouched"),
              same = dir.write("same");
  // -N asks whether the modification time is later than the access time: 6 against 5 is true, 6
  // against 7 is false, and equal times are false too.
  set_times(touched, {3000, 5}, {3000, 6});
  set_times(untouched, {3000, 7}, {3000, 6});
  set_times(same, {3000, 6}, {3000, 6});
  std::string hard = dir / "hard";
  // The global qualifier is needed because the fixture's string member of the same name hides the
  // system call.
  ASSERT_EQ(::link(regular.c_str(), hard.c_str()), 0);
  // An existing file counts as newer than a missing one, two missing files are neither newer nor
  // older, and -ef is false unless both operands can be resolved, even when they are the same
  // dangling link.
  expect_cases({
      {{newer, "-nt", older}, 0},
      {{older, "-nt", newer}, 1},
      {{older, "-nt", older}, 1},
      {{older, "-ot", newer}, 0},
      {{newer, "-ot", older}, 1},
      {{newer, "-ot", newer}, 1},
      {{later_second, "-nt", newer}, 0},
      {{newer, "-ot", later_second}, 0},
      {{missing, "-nt", older}, 1},
      {{older, "-nt", missing}, 0},
      {{missing, "-ot", older}, 0},
      {{older, "-ot", missing}, 1},
      {{missing, "-ot", missing}, 1},
      {{missing, "-nt", missing}, 1},
      {{"-N", touched}, 0},
      {{"-N", untouched}, 1},
      {{"-N", same}, 1},
      {{"-N", missing}, 1},
      {{regular, "-ef", hard}, 0},
      {{regular, "-ef", link}, 0},
      {{regular, "-ef", empty}, 1},
      {{regular, "-ef", missing}, 1},
      {{missing, "-ef", missing}, 1},
      {{dangling, "-ef", dangling}, 1},
      {{"!", regular, "-ef", hard}, 1},
  });
}

// Times past what a 32-bit count of seconds holds, 2038 (2^31 s) and 2106
// (2^32 s), beside one before 1970: such files exist, have their types and
// compare by their times like any other.
TEST_F(TestPredicates, TimesBeyondThirtyTwoBits) {
  ASSERT_EQ(sizeof(time_t), 8u) << "this build counts times in 32 bits";
  // Must stay in ascending order, since the expected results below come from the indexes. Cut to
  // 32 signed bits, 2^31 + 7 would become -2147483641 and sort before the 1969 entry, and 2^32 + 9
  // would become 9, so a truncating comparison fails here.
  const struct {
    const char* name;
    int64_t seconds;
  } times[] = {
      {"in-1969", -86400},
      {"in-2038", (int64_t{1} << 31) - 1},
      {"past-2038", (int64_t{1} << 31) + 7},
      {"past-2106", (int64_t{1} << 32) + 9},
  };
  std::vector<std::string> files;
  for (const auto& t : times) {
    files.push_back(dir.write(t.name, "data"));
    const time_t when = static_cast<time_t>(t.seconds);
    set_times(files.back(), {when, 0}, {when, 0});
    struct stat st;
    ASSERT_EQ(stat(files.back().c_str(), &st), 0) << t.name << ": " << strerror(errno);
    if (st.st_mtime != t.seconds)
      GTEST_SKIP() << "the file system of the temporary directory does not keep the time "
                   << t.seconds << " s";
  }
  std::string touched = dir.write("touched-past-2106");
  const time_t past_2106 = static_cast<time_t>(times[3].seconds);
  set_times(touched, {past_2106, 0}, {past_2106 + 1, 0});
  // The last file has equal access and modification times, so -N is false for it, while the
  // touched file was modified one second after its access.
  std::vector<test_case> cases = {{{"-N", touched}, 0}, {{"-N", files.back()}, 1}};
  for (size_t i = 0; i < files.size(); i++) {
    cases.push_back({{"-e", files[i]}, 0});
    cases.push_back({{"-f", files[i]}, 0});
    cases.push_back({{"-s", files[i]}, 0});
    // Includes i == j, where both -nt and -ot must be false. Four files give 32 comparisons here
    // and 54 cases in the whole test.
    for (size_t j = 0; j < files.size(); j++) {
      cases.push_back({{files[i], "-nt", files[j]}, i > j ? 0 : 1});
      cases.push_back({{files[i], "-ot", files[j]}, i < j ? 0 : 1});
    }
    cases.push_back({{files[i], "-nt", missing}, 0});
    cases.push_back({{missing, "-ot", files[i]}, 0});
  }
  expect_cases(cases);
}

TEST_F(TestPredicates, TerminalDescriptors) {
  // Expectations for a run with descriptors 0 and 1 on a terminal and 2 elsewhere. Blanks, a sign
  // and leading zeros are accepted. Numbers too large for a descriptor are merely false:
  // 4294967296 is 2^32 and would turn into descriptor 0, hence true, if cut to 32 bits. Only text
  // that isn't an integer gives status 2.
  const std::vector<test_case> on_terminal = {
      {{"-t", "0"}, 0},
      {{"-t", "1"}, 0},
      {{"-t", "2"}, 1},
      {{"-t", " +1 "}, 0},
      {{"-t", "\t01\t"}, 0},
      {{"-t", "-0"}, 0},
      {{"-t", "-1"}, 1},
      {{"-t", "9"}, 1},
      {{"-t", "2147483647"}, 1},
      {{"-t", "2147483648"}, 1},
      {{"-t", "4294967296"}, 1},
      {{"-t", "99999999999999999999"}, 1},
      {{"-t", "-99999999999999999999"}, 1},
      {{"-t", "x"}, 2, "invalid integer «x»"},
      {{"-t", ""}, 2, "invalid integer «»"},
      {{"-t", "1x"}, 2, "invalid integer «1x»"},
  };
  // Placed before the skip so that the run without a terminal is checked on machines that have no
  // pseudo-terminals as well.
  expect_cases({{{"-t", "0"}, 1}, {{"-t", "1"}, 1}, {{"-t", "2"}, 1}});
  std::string no_terminal = pseudo_terminal_missing();
  if (!no_terminal.empty()) GTEST_SKIP() << no_terminal;
  run_options terminal;
  terminal.terminal = true;
  for (const auto& locale : message_locales) expect_cases(on_terminal, locale, terminal);
}

// Where no pseudo-terminal opens (a chroot without /dev/pts, as on build
// daemons), the terminal cases skip and say why instead of failing: run
// again where an empty file system covers /dev/pts, or as they are where
// the machine has none already.
TEST(TerminalDescriptorsWithoutPseudoTerminals, SkipWithTheReason) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink doesn't terminate its result, and the size passed above leaves one byte free for
  // this.
  self[n] = '\0';
  run_options hidden;
  // run_program is called directly with its own environment, because run_test would replace it
  // with the locale's.
  hidden.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  if (const char* tmpdir = getenv("TMPDIR")) hidden.env.push_back(std::string("TMPDIR=") + tmpdir);
  // The order matters. An ordinary user first needs a user namespace to be allowed a mount
  // namespace, and mounts are made private before /dev/pts is covered so that the cover doesn't
  // spread outside. Capabilities go last because the mounts need them. If /dev/pts doesn't exist,
  // there is nothing to cover.
  if (pseudo_terminal_missing().empty()) hidden.prepare = [] {
    if (geteuid() != 0 && !enter_own_user_namespace()) return false;
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           (access("/dev/pts", F_OK) != 0 ||
            mount("tmpfs", "/dev/pts", "tmpfs", 0, "size=16k") == 0) &&
           drop_namespace_capabilities();
  };
  // The filter selects that one test, so the second run doesn't reach this test and start itself
  // again.
  run_result r = run_program(self, {"--gtest_filter=TestPredicates.TerminalDescriptors"}, hidden);
  if (r.status == 125) GTEST_SKIP() << "this machine refuses a private mount namespace";
  // ctest takes any output with the skip marker for a skip of this test:
  // the marker is neither written here nor shown.
  const std::string marker = std::string("[  SKIP") + "PED ]";
  // Only this copy is altered; the checks below still search the untouched output for the marker.
  // The loop ends because the replacement text doesn't contain the marker.
  std::string shown = r.out;
  for (size_t at; (at = shown.find(marker)) != std::string::npos;)
    shown.replace(at, marker.size(), "(skipped)");
  EXPECT_EQ(r.status, 0) << shown << r.err;
  // A skipped test and a passed one both exit with 0, so the status alone wouldn't show that the
  // terminal cases were skipped.
  EXPECT_NE(r.out.find(marker + " TestPredicates.TerminalDescriptors"), std::string::npos)
      << shown;
  EXPECT_NE(r.out.find("needs a pseudo-terminal"), std::string::npos) << shown;
}

}  // namespace
