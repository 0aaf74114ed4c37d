#include "backup_name.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "directory_entries.h"
#include "in_child.h"
#include "run_program.h"
#include "syscall_filter.h"
#include "temp_dir.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Takes ownership of a malloc'd name.
std::string take(char* name) {
  std::string s = name ? name : "(null)";
  free(name);
  return s;
}

// Waits for PID and gives its exit status (-1 when killed).
int wait_status(pid_t pid) {
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
  return WEXITSTATUS(wstatus);
}

class BackupName : public testing::Test {
 protected:
  void SetUp() override { backup_suffix = "~"; }
  void TearDown() override {
    backup_suffix = nullptr;
    unsetenv("SIMPLE_BACKUP_SUFFIX");
  }
};

}  // namespace

TEST_F(BackupName, NumberedScanAndExistingFallback) {
  struct row {
    backup_type type;
    std::vector<std::string> present;
    std::string expected;
  } rows[] = {
      {numbered_backups, {}, "f.~1~"},
      {numbered_backups, {"f.~9~", "f.~10~"}, "f.~11~"},
      {numbered_backups, {"f.~10~", "f.~9~", "f.~2~"}, "f.~11~"},
      {numbered_backups, {"f.~9~"}, "f.~10~"},
      {numbered_backups,
       {"f.~07~", "f.~1x~", "f.~2~.old", "f.~~", "f.~3", "ff.~5~", "f.~4~~", "g.~6~", "f~"},
       "f.~1~"},
      {numbered_backups, {"f.~99~"}, "f.~100~"},
      {numbered_backups, {"f.~199~", "f.~2~"}, "f.~200~"},
      {numbered_backups, {"f.~123456789012345678901234567899~"},
       "f.~123456789012345678901234567900~"},
      {numbered_backups, {"f.~99999999999999999999~", "f.~3~"}, "f.~100000000000000000000~"},
      {numbered_existing_backups, {}, "f~"},
      {numbered_existing_backups, {"f~"}, "f~"},  // replaces the old simple backup
      {numbered_existing_backups, {"f.~07~", "f.~x~"}, "f~"},
      {numbered_existing_backups, {"f~", "f.~3~"}, "f.~4~"},
      {simple_backups, {"f.~3~"}, "f~"},
  };
  for (const row& r : rows) {
    temp_dir t;
    for (const std::string& name : r.present) t.write(name, "old " + name);
    std::string f = t.write("f", "new");
    SCOPED_TRACE(r.expected);

    EXPECT_EQ(take(backup_name_or_die(AT_FDCWD, f.c_str(), r.type)), t / r.expected);
    EXPECT_TRUE(exists(f));  // naming alone renames nothing

    EXPECT_EQ(take(rename_to_backup(AT_FDCWD, f.c_str(), r.type)), t / r.expected);
    EXPECT_FALSE(exists(f));
    EXPECT_EQ(read_file(t / r.expected), "new");
    for (const std::string& name : r.present)
      if (name != r.expected) {
        EXPECT_EQ(read_file(t / name), "old " + name);
      }
  }
}

TEST_F(BackupName, RelativeToDescriptorAndTrailingSlashes) {
  temp_dir t;
  mkdir((t / "sub").c_str(), 0755);
  mkdir((t / "sub/d").c_str(), 0755);
  t.write("sub/f");
  t.write("sub/f.~1~");
  int fd = open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);

  EXPECT_EQ(take(rename_to_backup(fd, "sub/f", numbered_backups)), "sub/f.~2~");
  EXPECT_TRUE(exists(t / "sub/f.~2~"));
  EXPECT_EQ(take(backup_name_or_die(fd, "sub/d//", simple_backups)), "sub/d~");
  EXPECT_EQ(take(rename_to_backup(fd, "sub/d//", numbered_backups)), "sub/d.~1~");
  struct stat st;
  EXPECT_EQ(stat((t / "sub/d.~1~").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  close(fd);
}

TEST_F(BackupName, ANameBesideTheFileGoesToTheFilesBackupName) {
  // The old file has already left the name (exchanged with a new one): the
  // name it now has goes to the backup name of the file it was.
  struct row {
    backup_type type;
    std::vector<std::string> present;
    std::string expected;
  } rows[] = {
      {simple_backups, {"f~"}, "f~"},
      {numbered_backups, {"f.~2~"}, "f.~3~"},
      {numbered_existing_backups, {}, "f~"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.expected);
    temp_dir t;
    mkdir((t / "sub").c_str(), 0755);
    for (const std::string& name : r.present) t.write("sub/" + name, "older");
    t.write("sub/f", "new");
    t.write("sub/TyAbC123", "old");
    int fd = open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(take(rename_to_backup_from(fd, "sub/f", "sub/TyAbC123", r.type)),
              "sub/" + r.expected);
    close(fd);
    EXPECT_EQ(read_file(t / "sub/f"), "new");
    EXPECT_EQ(read_file(t / ("sub/" + r.expected)), "old");
    EXPECT_FALSE(exists(t / "sub/TyAbC123"));
  }
}

TEST_F(BackupName, SuffixValidity) {
  struct row {
    const char* suffix;
    const char* environment;  // SIMPLE_BACKUP_SUFFIX; null: unset
    const char* expected;
  } rows[] = {
      {".orig", ".bak", ".orig"},
      {"", ".bak", "~"},  // an invalid suffix does not fall back to the environment
      {"a/b", nullptr, "~"},
      {"/x", nullptr, "~"},
      {"/", nullptr, "~"},
      {"x/", nullptr, "x/"},  // a trailing slash is allowed
      {nullptr, ".bak", ".bak"},
      {nullptr, nullptr, "~"},
      {nullptr, "", "~"},
      {nullptr, "d/x", "~"},
  };
  for (const row& r : rows) {
    if (r.environment)
      setenv("SIMPLE_BACKUP_SUFFIX", r.environment, 1);
    else
      unsetenv("SIMPLE_BACKUP_SUFFIX");
    set_backup_suffix(r.suffix);
    EXPECT_STREQ(backup_suffix, r.expected) << (r.suffix ? r.suffix : "(null)");
  }

  // Unset until a name is needed: the environment is read then.
  backup_suffix = nullptr;
  setenv("SIMPLE_BACKUP_SUFFIX", ".old", 1);
  temp_dir t;
  std::string f = t.write("f");
  EXPECT_EQ(take(rename_to_backup(AT_FDCWD, f.c_str(), numbered_existing_backups)),
            t / "f.old");
  EXPECT_STREQ(backup_suffix, ".old");
  // Read once: a later change of the environment is not seen.
  setenv("SIMPLE_BACKUP_SUFFIX", ".new", 1);
  EXPECT_STREQ(backup_suffix_in_force(), ".old");
  backup_suffix = nullptr;
  EXPECT_STREQ(backup_suffix_in_force(), ".new");
}

TEST_F(BackupName, LongNamesAreShortenedOnlyWhereNeeded) {
  temp_dir t;
  long name_max = pathconf(t.path().c_str(), _PC_NAME_MAX);
  if (name_max != 255) GTEST_SKIP() << "the cases assume a 255-byte name limit";
  auto a = [](size_t n) { return std::string(n, 'a'); };
  struct row {
    backup_type type;
    size_t length;
    std::vector<std::string> present;
    std::string expected;  // empty: the rename fails
  } rows[] = {
      {simple_backups, 254, {}, a(254) + "~"},  // 255 bytes: never shortened
      {simple_backups, 255, {}, ""},            // too long for the file system
      {numbered_backups, 250, {}, a(250) + ".~1~"},  // 254 bytes
      {numbered_backups, 251, {}, a(251) + "~"},
      {numbered_backups, 255, {}, a(253) + "~"},
      {numbered_existing_backups, 253, {}, a(253) + "~"},
      {numbered_existing_backups, 254, {}, a(253) + "~"},
      {numbered_backups, 250, {a(250) + ".~9~"}, a(250) + "~"},  // .~10~ is a byte longer
      {numbered_backups, 249, {a(249) + ".~10~"}, a(249) + ".~11~"},
      {numbered_backups, 251, {a(251) + "~"}, ""},  // the short name is taken: no retry
  };
  for (const row& r : rows) {
    temp_dir d;
    for (const std::string& name : r.present) d.write(name, "old");
    std::string f = d.write(a(r.length), "new");
    SCOPED_TRACE(std::to_string(r.length) + " -> " + std::to_string(r.expected.size()));
    char* backup = rename_to_backup(AT_FDCWD, f.c_str(), r.type);
    if (r.expected.empty()) {
      int e = errno;
      EXPECT_EQ(backup, nullptr);
      EXPECT_EQ(e, r.present.empty() ? ENAMETOOLONG : EEXIST);
      EXPECT_EQ(read_file(f), "new");
      free(backup);
      continue;
    }
    EXPECT_EQ(take(backup), d / r.expected);
    EXPECT_EQ(read_file(d / r.expected), "new");
    for (const std::string& name : r.present) EXPECT_EQ(read_file(d / name), "old");
  }

  // Shortened to the file's own name: renaming it onto itself keeps no backup.
  for (backup_type type : {numbered_existing_backups, numbered_backups}) {
    temp_dir d;
    std::string f = d.write(a(253) + "~", "new");
    errno = 0;
    char* backup = rename_to_backup(AT_FDCWD, f.c_str(), type);
    EXPECT_EQ(backup, nullptr) << type;
    EXPECT_EQ(errno, EEXIST) << type;
    free(backup);
    // Naming alone refuses the same way instead of offering the file itself.
    errno = 0;
    char* name = backup_name_or_die(AT_FDCWD, f.c_str(), type);
    EXPECT_EQ(name, nullptr) << type;
    EXPECT_EQ(errno, EEXIST) << type;
    free(name);
    EXPECT_EQ(read_file(f), "new");
  }
  temp_dir d;
  std::string dir = d / (a(253) + "~");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  errno = 0;
  EXPECT_EQ(rename_to_backup(AT_FDCWD, (dir + "/").c_str(), numbered_existing_backups),
            nullptr);
  EXPECT_EQ(errno, EEXIST);
}

// Processes race to back up one name: each places its versions at f with
// link() (which never replaces), and every process backs up whatever f holds
// at the moment. Backups of different versions then compete for the same
// number between one process's scan and its rename; a rename that replaced
// would lose a version.
TEST_F(BackupName, ConcurrentNumberedBackupsLoseNothing) {
  constexpr int children = 8;
  constexpr int versions_each = 16;
  constexpr int total = children * versions_each;
  temp_dir t;
  std::string f = t / "f";
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> pids;
  for (int c = 0; c < children; c++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      std::vector<std::string> mine;
      for (int v = 0; v < versions_each; v++)
        mine.push_back(t.write("v" + std::to_string(c) + "-" + std::to_string(v),
                               "version " + std::to_string(c) + "-" + std::to_string(v)));
      char byte;
      if (read(gate[0], &byte, 1) != 0) _exit(10);  // start together
      for (const std::string& version : mine) {
        for (bool placed = false; !placed;) {
          placed = link(version.c_str(), f.c_str()) == 0;
          if (!placed && errno != EEXIST) _exit(11);
          if (placed) unlink(version.c_str());
          char* backup = rename_to_backup(AT_FDCWD, f.c_str(), numbered_backups);
          // ENOENT: another process backed f up first.
          if (backup == nullptr && errno != ENOENT) _exit(12);
          free(backup);
        }
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : pids) EXPECT_EQ(wait_status(pid), 0);
  if (exists(f)) free(rename_to_backup(AT_FDCWD, f.c_str(), numbered_backups));

  std::set<std::string> expected_names, contents;
  for (int n = 1; n <= total; n++) expected_names.insert("f.~" + std::to_string(n) + "~");
  std::vector<std::string> names = directory_entries(t.path());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected_names);
  for (const std::string& name : names) contents.insert(read_file(t / name));
  EXPECT_EQ(contents.size(), static_cast<size_t>(total));  // every version once
}

// A directory whose scan cannot see the entry that refuses the numbered name
// (as in a case-insensitive one): the rescan brings the same name back, so
// the call ends instead of retrying for ever.
TEST_F(BackupName, RetryEndsWhenTheRescanFindsNothingNew) {
  temp_dir t;
  std::string f = t.write("f", "new");
  int status = run_in_child([&] {
    alarm(30);  // a watchdog for the endless retry, not a timing check
    if (!fail_syscall(SYS_renameat2, EEXIST)) return 2;
    char* backup = rename_to_backup(AT_FDCWD, f.c_str(), numbered_backups);
    if (backup != nullptr) return 3;
    return errno == EEXIST ? 0 : 4;
  });
  if (status == 2) GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(directory_entries(t.path()), std::vector<std::string>{"f"});
}

TEST_F(BackupName, FailuresLeaveTheFileInPlace) {
  temp_dir t;
  // A directory part that does not exist.
  for (backup_type type : {simple_backups, numbered_existing_backups, numbered_backups}) {
    EXPECT_EQ(rename_to_backup(AT_FDCWD, (t / "missing/f").c_str(), type), nullptr);
    EXPECT_EQ(errno, ENOENT);
  }

  // As an unprivileged user: a read-only directory, and a directory that
  // cannot be read (scanned) but can be written.
  std::string ro = t / "ro", noscan = t / "noscan";
  mkdir(ro.c_str(), 0755);
  mkdir(noscan.c_str(), 0755);
  t.write("ro/f", "new");
  t.write("noscan/f", "new");
  t.write("noscan/f.~1~", "old");
  t.write("noscan/g", "new");
  t.write("noscan/g.~5~", "old");
  t.write("noscan/h", "new");
  chmod(ro.c_str(), 0555);
  chmod(noscan.c_str(), 0333);
  int status = run_in_child([&] {
    become_nobody();
    int step = 20;
    for (backup_type type : {simple_backups, numbered_existing_backups, numbered_backups}) {
      step++;
      if (rename_to_backup(AT_FDCWD, (ro + "/f").c_str(), type) != nullptr || errno != EACCES)
        return step;
    }
    // Without a scan numbering starts at 1; a taken f.~1~ ends the call.
    if (rename_to_backup(AT_FDCWD, (noscan + "/f").c_str(), numbered_backups) != nullptr ||
        errno != EEXIST)
      return 30;
    if (take(rename_to_backup(AT_FDCWD, (noscan + "/g").c_str(), numbered_backups)) !=
        noscan + "/g.~1~")
      return 31;
    if (take(rename_to_backup(AT_FDCWD, (noscan + "/h").c_str(), numbered_existing_backups)) !=
        noscan + "/h~")
      return 32;
    return 0;
  });
  EXPECT_EQ(status, 0);
  chmod(noscan.c_str(), 0755);
  EXPECT_EQ(directory_entries(ro), std::vector<std::string>{"f"});
  EXPECT_EQ(directory_entries(noscan),
            (std::vector<std::string>{"f", "f.~1~", "g.~1~", "g.~5~", "h~"}));
  EXPECT_EQ(read_file(noscan + "/f.~1~"), "old");
}
