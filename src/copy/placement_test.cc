// Making a new file without a name and putting it in place: what the
// directory shows at each step, the backups and the verbose lines, the
// parked old file, the work a signal handler undoes, and the fall-backs
// for file systems without unnamed files or exchanging renames.
#include "placement.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backup_name.h"
#include "directory_entries.h"
#include "engine_run.h"
#include "syscall_filter.h"
#include "temp_dir.h"

namespace {

using names = std::vector<std::string>;

// The entries of DIR with every temporary name shown as "Ty".
names entries_of(const std::string& dir) {
  names shown;
  for (const std::string& n : directory_entries(dir))
    shown.push_back(n.size() == 8 && n.rfind("Ty", 0) == 0 ? "Ty" : n);
  return shown;
}

struct placement_run {
  copy_options x = install_record();
  new_file f;

  placement_run(backup_type type, bool replaces) {
    x.backup_type = type;
    x.verbose_output = true;
    f.src_name = "a";
    f.dst_name = "b";
    f.dst_relname = "b";
    f.x = &x;
    f.replaces = replaces;
    f.backup = type;
    if (replaces) lstat("b", &f.old_status);
  }
  ~placement_run() { discard_new_file(f); }

  // The new file, made and filled with CONTENT as the copy would.
  bool make(const std::string& content) {
    struct stat src;
    if (lstat("a", &src) != 0 || !create_new_file(f, 0600, &src)) return false;
    struct stat st;
    if (write(f.fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        fstat(f.fd, &st) != 0)
      return false;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    return true;
  }
};

// NAME's content, or "" when there is no such file.
std::string content_of(const std::string& name) {
  std::string s;
  FILE* in = fopen(name.c_str(), "r");
  if (in == nullptr) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) s.append(buf, n);
  fclose(in);
  return s;
}

// Writes what the child saw on standard output, for the parent to check.
void show(const std::string& what) { printf("[%s]", what.c_str()); }

std::string joined(const names& n) {
  std::string s;
  for (const std::string& e : n) s += (s.empty() ? "" : " ") + e;
  return s;
}

class Placement : public testing::Test {
 protected:
  void SetUp() override { t.write("a", "source"); }
  template <typename Body>
  engine_result in_dir(Body body, const std::string& dir = "") {
    std::string where = dir.empty() ? t.path() : dir;
    return run_engine([&] {
      backup_suffix = "~";
      return chdir(where.c_str()) == 0 && body();
    });
  }
  temp_dir t;
};

}  // namespace

TEST_F(Placement, NothingShowsUntilTheCompleteFileIsPlaced) {
  struct row {
    bool existing;
    backup_type type;
    std::string out;      // the verbose lines, printed once it has happened
    std::string entries;  // afterwards
  } rows[] = {
      {false, no_backups, "'a' -> 'b'\n", "a b"},
      {false, numbered_backups, "'a' -> 'b'\n", "a b"},
      {true, no_backups, "removed 'b'\n'a' -> 'b'\n", "a b"},
      {true, simple_backups, "'a' -> 'b' (backup: 'b~')\n", "a b b~"},
      {true, numbered_backups, "'a' -> 'b' (backup: 'b.~1~')\n", "a b b.~1~"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.existing) + " " + std::to_string(r.type));
    unlink((t / "b").c_str());
    unlink((t / "b~").c_str());
    unlink((t / "b.~1~").c_str());
    if (r.existing) t.write("b", "old");
    engine_result e = in_dir([&] {
      placement_run p(r.type, r.existing);
      if (!p.make("new")) return false;
      printf("[%s][%s]", joined(entries_of(".")).c_str(), content_of("b").c_str());
      return place_new_file(p.f);
    });
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, std::string("[") + (r.existing ? "a b][old]" : "a][]") + r.out);
    EXPECT_EQ(joined(entries_of(t.path())), r.entries);
    EXPECT_EQ(read_file(t / "b"), "new");
    if (r.type != no_backups && r.existing) {
      EXPECT_EQ(read_file(t / (r.type == simple_backups ? "b~" : "b.~1~")), "old");
    }
  }
}

TEST_F(Placement, ANameTakenMeanwhileIsReplacedOrBackedUp) {
  // The look-up found nothing; another process made the name before the
  // copy was done.
  for (backup_type type : {no_backups, numbered_backups}) {
    SCOPED_TRACE(type);
    unlink((t / "b").c_str());
    unlink((t / "b.~1~").c_str());
    engine_result e = in_dir([&] {
      placement_run p(type, false);
      if (!p.make("new")) return false;
      int fd = open("b", O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || write(fd, "theirs", 6) != 6 || close(fd) != 0) return false;
      return place_new_file(p.f);
    });
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(read_file(t / "b"), "new");
    EXPECT_EQ(joined(entries_of(t.path())), type == no_backups ? "a b" : "a b b.~1~");
    if (type != no_backups) {
      EXPECT_EQ(read_file(t / "b.~1~"), "theirs");
    }
  }
}

TEST_F(Placement, ParkedOldFileComesBackOrGoesToItsBackup) {
  struct row {
    backup_type type;
    bool keep_new;  // settle; otherwise restore
    std::string entries, content;
  } rows[] = {
      {no_backups, false, "a b", "old"},
      {no_backups, true, "a b", "new"},
      {simple_backups, true, "a b b~", "new"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + (r.keep_new ? " settled" : " restored"));
    unlink((t / "b~").c_str());
    t.write("b", "old");
    engine_result e = in_dir([&] {
      placement_run p(r.type, true);
      if (!p.make("new") || !park_new_file(p.f)) return false;
      // The new file is under the name, the old one beside it.
      show(joined(entries_of(".")) + " " + content_of("b") + " " + content_of(p.f.temp));
      return r.keep_new ? settle_parked(p.f) : restore_parked(p.f, true);
    });
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out.substr(0, e.out.find(']') + 1), "[Ty a b new old]");
    EXPECT_EQ(joined(entries_of(t.path())), r.entries);
    EXPECT_EQ(read_file(t / "b"), r.content);
    if (r.type == simple_backups) {
      EXPECT_EQ(read_file(t / "b~"), "old");
    }
  }
}

TEST_F(Placement, WorkUndoneOnInterruption) {
  t.write("b", "old");
  engine_result e = in_dir([&] {
    placement_run p(numbered_backups, true);
    if (!p.make("new") || !park_new_file(p.f)) return false;
    // What the handler does before the process ends with the signal.
    undo_interrupted_work();
    return true;
  });
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(joined(entries_of(t.path())), "a b");
  EXPECT_EQ(read_file(t / "b"), "old");
}

TEST_F(Placement, ExchangeRefusedMovesTheOldFileToItsBackupFirst) {
  t.write("b", "old");
  engine_result e = in_dir([&] {
    // As on file systems without exchanging (or any flagged) renames.
    if (!fail_syscall(SYS_renameat2, EINVAL)) return false;
    placement_run p(numbered_backups, true);
    return p.make("new") && place_new_file(p.f);
  });
  if (e.status == 1 && e.err.empty()) GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, "'a' -> 'b' (backup: 'b.~1~')\n");
  EXPECT_EQ(joined(entries_of(t.path())), "a b b.~1~");
  EXPECT_EQ(read_file(t / "b"), "new");
  EXPECT_EQ(read_file(t / "b.~1~"), "old");
}

TEST_F(Placement, NamedBesideTheDestinationWhereUnnamedFilesAreRefused) {
  if (!syscall_filters_available()) GTEST_SKIP() << "seccomp filters are not available here";
  for (int refusal : {EOPNOTSUPP, EISDIR, EINVAL}) {
    for (bool interrupted : {false, true}) {
      SCOPED_TRACE(std::string(strerror(refusal)) + (interrupted ? ", interrupted" : ""));
      unlink((t / "b").c_str());
      engine_result e = in_dir([&] {
        // As on a file system that makes no unnamed files.
        if (!fail_syscall_with_bits(SYS_openat, refusal, 2, __O_TMPFILE, __O_TMPFILE))
          return false;
        placement_run p(no_backups, false);
        if (!p.make("new")) return false;
        show(joined(entries_of(".")));
        if (interrupted) {
          undo_interrupted_work();
          return true;
        }
        return place_new_file(p.f);
      });
      if (e.status == 1 && e.err.empty()) GTEST_SKIP() << "seccomp filters are not available here";
      EXPECT_EQ(e.status, 0) << e.err;
      EXPECT_EQ(e.out.substr(0, e.out.find(']') + 1), "[Ty a]");
      EXPECT_EQ(joined(entries_of(t.path())), interrupted ? "a" : "a b");
    }
  }
}

namespace {

// In a child: a private mount namespace with a small tmpfs at DIR (for an
// ordinary user, in a user namespace of its own).
bool mount_small_tmpfs(const std::string& dir, const std::string& options) {
  return (geteuid() == 0 || enter_own_user_namespace()) && unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0 &&
         drop_namespace_capabilities();
}

}  // namespace

TEST_F(Placement, NoRoomForBothRemovesTheOldFileFirst) {
  struct row {
    const char* options;
    size_t old_size, new_size;
    backup_type type;
    int status;
    std::string content;  // of full/b afterwards: "old" or "new"
  } rows[] = {
      {"size=1m", 600 << 10, 600 << 10, no_backups, 0, "new"},
      {"size=1m", 600 << 10, 600 << 10, simple_backups, 1, "old"},
      {"size=1m", 100 << 10, 1200 << 10, no_backups, 1, "old"},
      // The old file holds the last inode.
      {"size=1m,nr_inodes=2", 1 << 10, 1 << 10, no_backups, 0, "new"},
  };
  mkdir((t / "full").c_str(), 0755);
  std::string refused;  // skipped after the loop, so that no trace is in the reason
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.options) + " " + std::to_string(r.new_size) + " over " +
                 std::to_string(r.old_size) + " " + std::to_string(r.type));
    t.write("a", std::string(r.new_size, 'n'));
    copy_options x = install_record();
    x.backup_type = r.type;
    engine_result e = in_dir([&] {
      if (!mount_small_tmpfs("full", r.options)) {
        fprintf(stderr, "mount refused: %s", strerror(errno));
        return false;
      }
      int fd = open("full/b", O_WRONLY | O_CREAT, 0644);
      std::string old(r.old_size, 'o');
      if (fd < 0 || write(fd, old.data(), old.size()) != static_cast<ssize_t>(old.size()) ||
          close(fd) != 0)
        return false;
      bool ok = copy_file(x, "a", "full/b");
      std::string b = content_of("full/b");
      show(b.empty() ? "" : b.substr(0, 1) + " " + joined(entries_of("full")));
      return ok;
    });
    if (e.err.rfind("mount refused", 0) == 0) {
      refused = e.err;
      break;
    }
    EXPECT_EQ(e.status, r.status) << e.err;
    EXPECT_EQ(e.out, "[" + r.content.substr(0, 1) + " b]") << e.err;
  }
  if (!refused.empty()) GTEST_SKIP() << refused;
}
