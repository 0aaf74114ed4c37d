// Odd sources and destinations through install: files that change while
// they are copied, files that are not plain files, unwritable places, a
// full disk, and names no terminal shows plainly.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory_entries.h"
#include "fault_injection.h"
#include "in_child.h"
#include "install_cli_support.h"

namespace {

// Every test starts with an empty directory of its own, which is also the working directory of the
// runs. The bare names in the argument lists therefore mean the same files as dir / name in the
// checks.
class InstallEngineInputs : public testing::Test {
 protected:
  // Builds new options on each call, so a test that changes them, as ReadOnlyDestinationDirectory
  // does, affects only its own run.
  run_options in_dir() {
    run_options options;
    options.cwd = dir.path();
    return options;
  }
  run_result run(const std::vector<std::string>& args, const std::string& locale = "C") {
    return run_install(args, in_dir(), locale);
  }
  // install with an action of the fault injector before the clone request,
  // the first call after both files are open and examined.
  fault_run run_changing_source(const std::vector<std::string>& args,
                                const std::string& action) {
    return run_with_fault(built_program("install"), args, fault("ioctl", 1, 0, "", action),
                          in_dir());
  }
  temp_dir dir;
};

// The letter depends on the offset modulo 26, so a block copied to the wrong place shows up: a
// shift of 4096 bytes, for example, moves the pattern by 14 letters (4096 = 157 * 26 + 14).
std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++) s[i] = static_cast<char>('A' + i % 26);
  return s;
}

}  // namespace

TEST_F(InstallEngineInputs, SourceChangingWhileCopied) {
  const std::string original = pattern(400000);
  // The last number of an action is a count of added bytes for append (400000 + 300000 = 700000)
  // but the new length for truncate.
  struct row {
    std::string action;
    size_t expected_size;
  } rows[] = {
      {"append:" + dir / "src" + ":300000", 700000},  // grows: copied to its new end
      {"truncate:" + dir / "src" + ":1000", 1000},     // shrinks: what is left
      {"truncate:" + dir / "src" + ":0", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.action);
    // The action of the previous round changed src, so it is written afresh. dst stays, which
    // makes the second and third rounds replace a longer copy: the size check also proves that no
    // old tail survives.
    dir.write("src", original);
    fault_run f = run_changing_source({"src", "dst"}, r.action);
    // Fatal, because without the injected change the checks below would judge an ordinary copy.
    ASSERT_TRUE(f.injected) << "the clone request was not made: " << f.result.err;
    EXPECT_EQ(f.result.status, 0) << f.result.err;
    EXPECT_EQ(f.result.err, "");
    std::string copy = read_file(dir / "dst");
    EXPECT_EQ(copy.size(), r.expected_size);
    // Compared with the source as the action left it. EXPECT_TRUE keeps hundreds of thousands of
    // bytes out of a failure message.
    EXPECT_TRUE(copy == read_file(dir / "src")) << "the copy differs from the source";
  }
}

TEST_F(InstallEngineInputs, SourceReplacedBetweenItsStatusAndItsOpening) {
  dir.write("src", "examined\n");
  dir.write("planted", "planted\n");
  dir.write("dst", "old\n");
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup);
    // The rename of the first round used this file up. In the second round src is the file planted
    // before, and the new one is again a different file under the same name.
    dir.write("planted", "planted\n");
    std::vector<std::string> args = {"src", "dst"};
    if (backup) args.insert(args.begin(), "-b");
    // The source is opened by its name after it has been examined.
    fault f("open", 1, 0, "src", "rename:" + dir / "planted" + ":" + dir / "src");
    fault_run r = run_with_fault(built_program("install"), args, f, in_dir());
    ASSERT_TRUE(r.injected);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.err,
              install_error("skipping file 'src', as it was replaced while being copied"));
    EXPECT_EQ(read_file(dir / "dst"), "old\n");
    // The missing "planted" shows that the rename took place, and the missing "dst~" that a
    // refused run with -b leaves no backup.
    EXPECT_EQ(directory_entries(dir.path()), (std::vector<std::string>{"dst", "src"}));
  }
}

TEST_F(InstallEngineInputs, DestinationsThatAreNotPlainFiles) {
  dir.write("a", "new\n");
  dir.write("target", "target\n");
  ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
  // The target must not exist: a run that followed the link would create it, which is checked
  // after the loop.
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  for (const char* name : {"link", "dangling", "fifo"}) {
    SCOPED_TRACE(name);
    run_result r = run({"-m", "640", "a", name});
    EXPECT_EQ(r.status, 0) << r.err;
    // status_of uses lstat, so this looks at the name itself: a link left in place would fail here
    // even if its target were a plain file.
    EXPECT_TRUE(S_ISREG(status_of(dir / name).st_mode));
    EXPECT_EQ(mode_of(dir / name), 0640u);
    EXPECT_EQ(read_file(dir / name), "new\n");
  }
  EXPECT_EQ(read_file(dir / "target"), "target\n");  // never written through
  EXPECT_FALSE(exists(dir / "nowhere"));
  // A directory is entered, unless -T makes it the destination itself.
  EXPECT_EQ(run({"a", "d"}).status, 0);
  EXPECT_EQ(read_file(dir / "d/a"), "new\n");
  EXPECT_EQ(run({"-T", "a", "d"}).err,
            install_error("cannot overwrite directory 'd' with non-directory"));
}

TEST_F(InstallEngineInputs, SourcesThatAreNotPlainFiles) {
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  run_result r = run({"d", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, install_error("omitting directory 'd'"));

  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // Opening a FIFO blocks until its other end is opened too, so the writer has to be a process
  // running beside install.
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int fd = open((dir / "fifo").c_str(), O_WRONLY);
    for (int i = 0; i < 50; i++)
      if (fd < 0 || write(fd, "fifo data\n", 10) != 10) _exit(1);
    // _exit ends the child here, without running the rest of the test or flushing stdio buffers
    // inherited from it.
    _exit(0);
  }
  r = run({"fifo", "from-fifo"});
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (int i = 0; i < 50; i++) expected += "fifo data\n";
  EXPECT_EQ(read_file(dir / "from-fifo"), expected);

  // /proc/version reports a size of 0 although it has content, so a copy that trusted the size
  // would come out empty.
  struct row {
    const char* src;
    std::string content;
  } rows[] = {{"/dev/null", ""}, {"/proc/version", read_file("/proc/version")}};
  for (const row& s : rows) {
    SCOPED_TRACE(s.src);
    r = run({s.src, "copy"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "copy"), s.content);
    EXPECT_TRUE(S_ISREG(status_of(dir / "copy").st_mode));
    EXPECT_EQ(mode_of(dir / "copy"), 0755u);
  }
}

TEST_F(InstallEngineInputs, ReadOnlyDestinationDirectory) {
  std::string program = reachable_install();
  dir.write("a", "new\n");
  // Readable by others whatever the umask, so the failures below come from the directory and not
  // from the source.
  chmod((dir / "a").c_str(), 0644);
  ASSERT_EQ(mkdir((dir / "ro").c_str(), 0755), 0);
  dir.write("ro/old", "old\n");
  chmod((dir / "ro").c_str(), 0555);
  // One cause, three diagnostics: the message depends on whether the run first fails at creating
  // the new file, removing the old one or backing it up.
  struct row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"a", "ro/new"}, install_error("cannot create regular file 'ro/new': Permission denied")},
      {{"a", "ro/old"}, install_error("cannot remove 'ro/old': Permission denied")},
      {{"-b", "a", "ro/old"}, install_error("cannot backup 'ro/old': Permission denied")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(show_install_args(r.args));
    run_options options = in_dir();
    // Needed when the tests run as root, whom the 0555 of the directory would not stop.
    options.as_nobody = true;
    run_result result = run_install(r.args, options, "C", {}, program);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(directory_entries(dir / "ro"), std::vector<std::string>{"old"});
    EXPECT_EQ(read_file(dir / "ro/old"), "old\n");
  }
}

TEST_F(InstallEngineInputs, NamesWithNewlinesAndBytesOutsideTheCharset) {
  // A part that cannot be shown closes the quotes, appears as $'...' and opens them again. The
  // bytes c3 a9 are one letter in UTF-8 and stay as they are there, but in the C locale they
  // become octal \303\251. The byte ff is valid in neither, hence \377 in both.
  struct row {
    std::string locale, src, dst, line;
  } rows[] = {
      {"C", "new\nline", "to\nname", "'new'$'\\n''line' -> 'to'$'\\n''name'\n"},
      {"C.UTF-8", "new\nline", "to\nname", "'new'$'\\n''line' -> 'to'$'\\n''name'\n"},
      {"C", "bad\xff", "out\xfe", "'bad'$'\\377' -> 'out'$'\\376'\n"},
      {"C.UTF-8", "bad\xff", "out\xfe", "'bad'$'\\377' -> 'out'$'\\376'\n"},
      {"C", "caf\xc3\xa9", "caf\xc3\xa9-copy", "'caf'$'\\303\\251' -> 'caf'$'\\303\\251''-copy'\n"},
      {"C.UTF-8", "caf\xc3\xa9", "caf\xc3\xa9-copy", "'caf\xc3\xa9' -> 'caf\xc3\xa9-copy'\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.locale + " " + r.line);
    dir.write(r.src, "content\n");
    run_result result = run({"-v", r.src, r.dst}, r.locale);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, r.line);
    EXPECT_EQ(read_file(dir / r.dst), "content\n");
    // Rows share their destination names, so without this the next one would replace a file
    // instead of making a new one.
    unlink((dir / r.dst).c_str());
  }
  run_result missing = run({"gone\nname", "x"});
  EXPECT_EQ(missing.err,
            install_error("cannot stat 'gone'$'\\n''name': No such file or directory"));
}

// A 256 KiB tmpfs mounted in a private mount namespace of a child (in a user
// namespace of its own for an ordinary user), which runs install onto it and
// leaves what it saw in files outside the mount.
TEST_F(InstallEngineInputs, DiskFull) {
  dir.write("big", pattern(1 << 20));
  ASSERT_EQ(mkdir((dir / "full").c_str(), 0755), 0);
  std::string refused;  // skipped after the loop, so that no trace is in the reason
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup);
    std::vector<std::string> args = {"big", "full/b"};
    if (backup) args.insert(args.begin(), "-b");
    int status = run_in_child([&] {
      // The order matters: an ordinary user may unshare the mount namespace only inside a user
      // namespace of its own, and the tree must be private before the tmpfs is mounted, or the
      // mount could spread to the parent. The chain stops at the first failure, whose errno
      // becomes the reason for skipping.
      if ((geteuid() != 0 && !enter_own_user_namespace()) || unshare(CLONE_NEWNS) != 0 ||
          mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", (dir / "full").c_str(), "tmpfs", 0, "size=256k") != 0 ||
          !drop_namespace_capabilities()) {
        dir.write("refused", strerror(errno));
        return 0;
      }
      // Written after the mount, so it lies on the tmpfs and not in the directory beneath. Each
      // round gets a new tmpfs and thus a new old file.
      dir.write("full/b", "old\n");
      run_result r = run(args);
      std::string seen;
      for (const std::string& name : directory_entries(dir / "full")) seen += name + " ";
      dir.write("status", std::to_string(r.status));
      dir.write("err", r.err);
      dir.write("seen", seen);
      // Has to be read in the child, since the parent does not see the mount.
      dir.write("content", read_file(dir / "full/b"));
      return 0;
    });
    ASSERT_EQ(status, 0);
    if (exists(dir / "refused")) {
      refused = read_file(dir / "refused");
      break;
    }
    EXPECT_EQ(read_file(dir / "status"), "1");
    std::string err = read_file(dir / "err");
    EXPECT_EQ(err.rfind("install: ", 0), 0u) << err;
    // Only the end of the message is fixed; the words before the name are left open.
    EXPECT_NE(err.find("'full/b': No space left on device\n"), std::string::npos) << err;
    EXPECT_EQ(read_file(dir / "content"), "old\n");  // back, or never gone
    // Each name is followed by a space, so this means "b" alone: neither a "b~" nor a temporary
    // name remains.
    EXPECT_EQ(read_file(dir / "seen"), "b ");
  }
  if (!refused.empty()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << refused;
}
