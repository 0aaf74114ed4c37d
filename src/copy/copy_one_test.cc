// The decision sequence through copy_path with install's record, on real
// files in a temporary directory (the child works inside it, so names in
// messages are short).
#include "copy_one.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup_name.h"
#include "copy_path.h"
#include "directory_entries.h"
#include "engine_run.h"
#include "run_program.h"
#include "syscall_filter.h"
#include "temp_dir.h"

namespace {

// Uses lstat, so a symbolic link is described itself and not its target. A failed lookup is marked
// by inode number 0, which exists() takes to mean that the name is absent.
struct stat status_of(const std::string& path) {
  struct stat st = {};
  if (lstat(path.c_str(), &st) != 0) st.st_ino = 0;
  return st;
}

// True for a dangling link as well, since the lookup does not follow it.
bool exists(const std::string& path) { return status_of(path).st_ino != 0; }

// Binding is what creates the socket file, and the name stays behind after the descriptor is
// closed. The length check is strict to leave room for the terminating null byte that the memcpy
// takes along.
void bind_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
}

class CopyOne : public testing::Test {
 protected:
  // The suffix is global state that must be in place before a copy runs: with it a simple backup
  // of 'b' is named 'b~', as the tables below expect.
  void SetUp() override { backup_suffix = "~"; }
  void TearDown() override { backup_suffix = nullptr; }

  // Runs BODY inside DIR (the fixture's directory by default).
  template <typename Body>
  engine_result in_dir(Body body, std::string dir = "") {
    if (dir.empty()) dir = t.path();
    // When chdir fails the body is not run and the result is false, so relative names like 'a' are
    // never resolved in the wrong directory.
    return run_engine([&] { return chdir(dir.c_str()) == 0 && body(); });
  }
  engine_result copy(const copy_options& x, const std::string& src, const std::string& dst,
                     const std::string& dir = "") {
    return in_dir([&] { return copy_file(x, src, dst); }, dir);
  }

  temp_dir t;
};

}  // namespace

TEST_F(CopyOne, NewAndReplacedDestinations) {
  struct row {
    bool existing;
    backup_type type;
    std::string out;     // with verbose_output
    std::string backup;  // where the old content is kept, if anywhere
  } rows[] = {
      {false, no_backups, "'a' -> 'b'\n", ""},
      {true, no_backups, "removed 'b'\n'a' -> 'b'\n", ""},
      {true, simple_backups, "'a' -> 'b' (backup: 'b~')\n", "b~"},
      {true, numbered_existing_backups, "'a' -> 'b' (backup: 'b~')\n", "b~"},
      {true, numbered_backups, "'a' -> 'b' (backup: 'b.~1~')\n", "b.~1~"},
      {false, simple_backups, "'a' -> 'b'\n", ""},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.out);
    // A directory per row ('0', '1' and so on) keeps the backups of one row from influencing the
    // names chosen in the next. The numbered_existing_backups row depends on it: it gets the
    // simple name 'b~' because its directory holds no numbered backup.
    std::string sub = std::to_string(n++), dir = t / sub;
    mkdir(dir.c_str(), 0755);
    t.write(sub + "/a", "new content");
    if (r.existing) {
      t.write(sub + "/b", "old content");
      // The second name keeps the old inode reachable. Writing into 'b' in place would show
      // through 'kept', while unlinking or renaming 'b' leaves it alone.
      ASSERT_EQ(link((dir + "/b").c_str(), (dir + "/kept").c_str()), 0);
    }
    copy_options x = install_record();
    x.backup_type = r.type;
    x.verbose_output = true;
    engine_result e = copy(x, "a", "b", dir);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(e.out, r.out);
    EXPECT_EQ(read_file(dir + "/b"), "new content");
    struct stat st = status_of(dir + "/b");
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // explicit_mode, whatever was there
    if (r.existing) {  // a fresh file, never the old one rewritten
      EXPECT_EQ(read_file(dir + "/kept"), "old content");
    }
    if (!r.backup.empty()) {
      EXPECT_EQ(read_file(dir + "/" + r.backup), "old content");
    }
  }
}

// The rows share one set of files and run one after another, which works because a refusal must
// change nothing. Each row therefore checks the contents again, and a stray write is reported by
// the row that caused it.
TEST_F(CopyOne, RefusalsLeaveEverythingInPlace) {
  t.write("a", "source");
  t.write("b", "old");
  // Already present, so that it can serve as a source: a simple backup of 'b' would be renamed
  // onto 'b~' and destroy the very file to be copied.
  t.write("b~", "older");
  mkdir((t / "d").c_str(), 0755);
  ASSERT_EQ(symlink("a", (t / "link-to-a").c_str()), 0);
  // The link exists but its target does not. The expected "cannot stat" shows that a source link
  // is followed.
  ASSERT_EQ(symlink("missing", (t / "dangling").c_str()), 0);
  struct row {
    std::string src, dst;
    backup_type type;
    std::string err;
  } rows[] = {
      {"d", "new", no_backups, "install: omitting directory 'd'\n"},
      {"missing", "new", no_backups,
       "install: cannot stat 'missing': No such file or directory\n"},
      {"dangling", "new", no_backups,
       "install: cannot stat 'dangling': No such file or directory\n"},
      {"a", "a", no_backups, "install: 'a' and 'a' are the same file\n"},
      {"a", "a", simple_backups, "install: 'a' and 'a' are the same file\n"},
      {"./a", "a", no_backups, "install: './a' and 'a' are the same file\n"},
      {"link-to-a", "a", no_backups, "install: 'link-to-a' and 'a' are the same file\n"},
      {"link-to-a", "a", simple_backups, "install: 'link-to-a' and 'a' are the same file\n"},
      {"a", "d", no_backups, "install: cannot overwrite directory 'd' with non-directory\n"},
      {"b~", "b", simple_backups,
       "install: backing up 'b' might destroy source;  'b~' not copied\n"},
      {"a", "missing-dir/b", no_backups,
       "install: cannot create regular file 'missing-dir/b': No such file or directory\n"},
      {"a", "new/", no_backups,
       "install: cannot create regular file 'new/': Not a directory\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.src + " -> " + r.dst);
    copy_options x = install_record();
    x.backup_type = r.type;
    x.verbose_output = true;
    engine_result e = copy(x, r.src, r.dst);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, r.err);
    EXPECT_EQ(read_file(t / "a"), "source");
    EXPECT_EQ(read_file(t / "b"), "old");
    EXPECT_EQ(read_file(t / "b~"), "older");
    EXPECT_FALSE(exists(t / "new"));
  }
}

// Both names lead to one inode, yet this is no "same file" refusal: giving up the name 'b' leaves
// the data reachable through 'a'. Afterwards 'b' must be an inode of its own.
TEST_F(CopyOne, HardLinkOntoAnotherLinkOfTheSameFile) {
  t.write("a", "shared");
  ASSERT_EQ(link((t / "a").c_str(), (t / "b").c_str()), 0);
  for (backup_type type : {no_backups, simple_backups}) {
    copy_options x = install_record();
    x.backup_type = type;
    engine_result e = copy(x, "a", "b");
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_NE(status_of(t / "a").st_ino, status_of(t / "b").st_ino);
    EXPECT_EQ(read_file(t / "a"), "shared");
    EXPECT_EQ(read_file(t / "b"), "shared");
    EXPECT_EQ(status_of(t / "a").st_mode & 07777, 0644u);  // the source is untouched
    // Restores the shared inode for the next round. Only 'b' is removed, so the 'b~' made in the
    // simple_backups round survives for the check after the loop.
    ASSERT_EQ(unlink((t / "b").c_str()), 0);
    ASSERT_EQ(link((t / "a").c_str(), (t / "b").c_str()), 0);
  }
  EXPECT_EQ(read_file(t / "b~"), "shared");
}

TEST_F(CopyOne, SecondSourceWithTheSameNameIntoOneDirectory) {
  mkdir((t / "x").c_str(), 0755);
  mkdir((t / "y").c_str(), 0755);
  mkdir((t / "dir").c_str(), 0755);
  t.write("x/f", "from x");
  t.write("y/f", "from y");
  struct row {
    backup_type type;
    int status;
    std::string err, content;
  } rows[] = {
      {no_backups, 1, "install: will not overwrite just-created 'dir/f' with 'y/f'\n", "from x"},
      {simple_backups, 1, "install: will not overwrite just-created 'dir/f' with 'y/f'\n",
       "from x"},
      {numbered_backups, 0, "", "from y"},
  };
  for (const row& r : rows) {
    // Lets the first copy of each row create 'dir/f' anew. In the first row there is nothing to
    // remove yet, and the failure is ignored.
    unlink((t / "dir/f").c_str());
    copy_options x = install_record();
    x.backup_type = r.type;
    engine_result e = in_dir([&] {
      // Both calls below share this set through x, so the second can tell that 'dir/f' was made by
      // the first and not found there. It is created anew for each row.
      made_destinations_init(&x);
      // O_PATH is enough, since the descriptor only serves as the starting point for looking up
      // 'f'.
      int dir = open("dir", O_RDONLY | O_DIRECTORY | O_PATH);
      bool first = copy_path(
          {.src_name = "x/f", .dst_name = "dir/f", .dst_dirfd = dir, .dst_relname = "f", .x = &x});
      // Runs whatever the first call returned. Status 0 needs both to succeed, and the expected
      // message shows which one was refused.
      bool second = copy_path(
          {.src_name = "y/f", .dst_name = "dir/f", .dst_dirfd = dir, .dst_relname = "f", .x = &x});
      return first && second;
    });
    EXPECT_EQ(e.status, r.status) << r.type;
    EXPECT_EQ(e.err, r.err);
    EXPECT_EQ(read_file(t / "dir/f"), r.content);
  }
}

TEST_F(CopyOne, FailedCopyLeavesTheOldFileInPlace) {
  // A socket as the source passes every check and then cannot be opened.
  bind_socket(t / "socket");
  t.write("b", "old");
  struct row {
    backup_type type;
    bool verbose;
    std::string out;
  } rows[] = {
      {no_backups, false, ""},
      {no_backups, true, ""},
      {simple_backups, false, ""},
      {simple_backups, true, ""},
  };
  for (const row& r : rows) {
    copy_options x = install_record();
    x.backup_type = r.type;
    x.verbose_output = r.verbose;
    engine_result e = copy(x, "socket", "b");
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "install: cannot open 'socket' for reading: No such device or address\n");
    // Verbose rows expect no output either: a failed copy must not announce a removal or a backup.
    EXPECT_EQ(e.out, r.out);
    EXPECT_EQ(read_file(t / "b"), "old");
    // The complete listing also catches a leftover 'b~' or a temporary name, which reading 'b'
    // alone would miss.
    EXPECT_EQ(directory_entries(t.path()), (std::vector<std::string>{"b", "socket"}));
  }
}

TEST_F(CopyOne, DestinationRemovalRefused) {
  mkdir((t / "ro").c_str(), 0755);
  t.write("a", "new");
  t.write("ro/b", "old");
  // Removing a name needs write permission on its directory, not on the file, so the mode of 'ro'
  // is what makes the removal fail.
  chmod((t / "ro").c_str(), 0555);
  copy_options x = install_record();
  x.verbose_output = true;
  engine_result e = in_dir([&] {
    // The super-user is not bound by the directory's mode, so the refusal can only be seen after
    // giving up that identity.
    become_nobody();
    copy_options y = x;
    // The record was filled before the change of user, so its privilege flags may still describe
    // the super-user. They are cleared in a copy to match the new identity.
    y.can_chown_any = y.can_act_as_owner = false;
    return copy_file(y, "a", "ro/b");
  });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "install: cannot remove 'ro/b': Permission denied\n");
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(read_file(t / "ro/b"), "old");
}

// Looking up an empty name fails with ENOENT, which would pass for an absent destination. The
// message about a directory proves that the directory behind the descriptor was examined instead.
TEST_F(CopyOne, EmptyRelativeNameIsLookedUpAsDot) {
  t.write("a", "x");
  mkdir((t / "d").c_str(), 0755);
  copy_options x = install_record();
  engine_result e = in_dir([&] {
    int dir = open("d", O_RDONLY | O_DIRECTORY | O_PATH);
    return copy_path(
        {.src_name = "a", .dst_name = "d/", .dst_dirfd = dir, .dst_relname = "", .x = &x});
  });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "install: cannot overwrite directory 'd/' with non-directory\n");
}

TEST_F(CopyOne, OverwritePoliciesAndLinkLoops) {
  t.write("a", "new");
  t.write("b", "old");
  // A link to itself: following it gives ELOOP, while lstat still finds the link.
  ASSERT_EQ(symlink("loop", (t / "loop").c_str()), 0);
  struct row {
    overwrite_policy policy;
    bool remove_dest_first, remove_on_open_failure;
    std::string dst;
    int status;
    std::string out, err, content;
  } rows[] = {
      {overwrite_refuse, true, false, "b", 1, "", "install: not replacing 'b'\n", "old"},
      {overwrite_skip, true, false, "b", 0, "skipped 'b'\n", "", "old"},
      // Looked up through the link: a loop is an error, or a name to replace.
      {overwrite_default, false, false, "loop", 1, "",
       "install: cannot stat 'loop': Too many levels of symbolic links\n", ""},
      {overwrite_default, false, true, "loop", 0, "'a' -> 'loop'\nremoved 'loop'\n", "", "new"},
  };
  // The order of the rows matters: the last one replaces 'loop' with a regular file, so the row
  // that expects the link error must come before it.
  for (const row& r : rows) {
    SCOPED_TRACE(r.err + r.out);
    copy_options x = install_record();
    x.overwrite_policy = r.policy;
    x.remove_dest_first = r.remove_dest_first;
    x.remove_dest_on_open_failure = r.remove_on_open_failure;
    x.verbose_output = x.debug_report = true;
    x.copy_data = true;
    x.reflink_mode = REFLINK_NEVER;  // no debug words that depend on the file system
    engine_result e = copy(x, "a", r.dst);
    EXPECT_EQ(e.status, r.status);
    EXPECT_EQ(e.err, r.err);
    // Compares only as much as the row lists, because debug_report may print more after it.
    EXPECT_EQ(e.out.substr(0, r.out.size()), r.out);
    // Empty content means that there is nothing to read: in the failing 'loop' row the name still
    // leads nowhere.
    if (!r.content.empty()) {
      EXPECT_EQ(read_file(t / r.dst), r.content);
    }
  }
}
