/*
 * Checks moves from end to end through copy_names, not by calling the move functions one by one.
 * Each test builds files in a temporary directory, runs the moves inside run_captured, then
 * compares exit status, messages and the resulting tree. Bodies that return bool give status 0 for
 * true; those that return int use a different number for each failed step. Moves across devices
 * need a private tmpfs mount and are skipped where that is refused.
 */
#include "move_mode.h"

#include <errno.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_set.h"
#include "modes_test_support.h"
#include "temp_dir.h"

namespace {

using testing::HasSubstr;

// The base for the tests here; each one copies or changes it for its own case. Verbose output is
// on because the words "renamed" and "copied" show which path a move took.
copy_options move_record() {
  copy_options x = tree_record();
  x.moving = true;
  x.descend_directories = true;
  x.copy_timestamps = true;
  x.verbose_output = true;
  return x;
}

class MoveMode : public testing::Test {
 protected:
  // The order of these two members matters: here_ is built from tmp_'s path, and being declared
  // later it is destroyed first, while the directory still exists.
  temp_dir tmp_;
  in_directory here_{tmp_.path()};
};

// Covers both rename attempts. 'b' is free, so the first attempt moves 'a'; 'd' exists, so the
// attempt that replaces nothing fails and the later plain rename puts 'c' over it.
TEST_F(MoveMode, WithinOneFileSystem) {
  make_file("a", "A", 0644);
  make_file("c", "C", 0644);
  make_file("d", "old", 0644);
  copy_options x = move_record();
  captured r = run_captured([&] {
    bool renamed = false, replaced = false;
    bool ok = copy_names(x, "a", "b", nullptr, &renamed) &&
              copy_names(x, "c", "d", nullptr, &replaced);
    return ok && renamed && replaced;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "renamed 'a' -> 'b'\nrenamed 'c' -> 'd'\n");
  EXPECT_EQ(describe_tree(tmp_.path()),
            (std::vector<std::string>{"b file 0644 = A", "d file 0644 = C"}));
}

// Both refusals must leave the tree as it was, but they differ in result: a move into itself
// returns true with into_self set, and a directory onto a file returns false.
TEST_F(MoveMode, RefusedMoves) {
  mkdir("d", 0755);
  mkdir("d/sub", 0755);
  make_file("f", "F", 0644);
  copy_options x = move_record();
  x.verbose_output = false;
  captured r = run_captured([&] {
    bool into_self = false;
    // Into its own subdirectory: nothing moves, yet the operand is done.
    bool done = copy_names(x, "d", "d/sub/x", &into_self);
    bool onto_file = copy_names(x, "d", "f");
    return done && into_self && !onto_file;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "engine: cannot move 'd' to a subdirectory of itself, 'd/sub/x'\n"
            "engine: cannot move directory onto non-directory: 'd' -> 'f'\n");
  EXPECT_EQ(describe_tree(tmp_.path()),
            (std::vector<std::string>{"d dir 0755", "d/sub dir 0755", "f file 0644 = F"}));
}

TEST_F(MoveMode, WithBackups) {
  mkdir("d", 0755);
  make_file("f", "F", 0644);
  make_file("a", "A", 0644);
  // The simple backup name of 'a' is 'a~', so backing up 'a' would overwrite the very source of
  // the second move.
  make_file("a~", "backup of a", 0644);
  copy_options x = move_record();
  x.backup_type = simple_backups;
  captured r = run_captured([&] {
    // A non-directory in the way of a directory is backed up, not refused;
    // a source that is its destination's backup would be destroyed.
    bool ok = copy_names(x, "d", "f");
    // The second move must fail, which the negation turns into a passing status.
    return ok && !copy_names(x, "a~", "a");
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "renamed 'd' -> 'f' (backup: 'f~')\n");
  EXPECT_EQ(r.err, "engine: backing up 'a' might destroy source;  'a~' not moved\n");
  EXPECT_EQ(describe_tree(tmp_.path()),
            (std::vector<std::string>{"a file 0644 = A", "a~ file 0644 = backup of a",
                                      "f dir 0755", "f~ file 0644 = F"}));
}

// The caller's own rename attempt: done already, or refused across devices.
TEST_F(MoveMode, RenameTriedByTheCaller) {
  make_file("a", "A", 0644);
  make_file("c", "C", 0640);
  copy_options x = move_record();
  captured r = run_captured([&] {
    copy_options done = x, refused = x;
    // Zero stands for a rename that has succeeded. 'a' no longer exists by the time copy_names
    // runs, so the test passes only if no second rename is tried.
    done.rename_result = 0;
    refused.rename_result = EXDEV;
    bool renamed = false, copied = false;
    if (rename("a", "b") != 0) return false;
    // The flags must differ: renamed is true for the finished rename, while copied stays false,
    // which tells the caller that the source 'c' is still there to be removed.
    return copy_names(done, "a", "b", nullptr, &renamed) && renamed &&
           copy_names(refused, "c", "d", nullptr, &copied) && !copied;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "renamed 'a' -> 'b'\ncopied 'c' -> 'd'\n");
  // 'c' remains beside its copy because copy_names itself does not remove a source after copying.
  // The copy has mode 0640 like the source.
  EXPECT_EQ(describe_tree(tmp_.path()),
            (std::vector<std::string>{"b file 0644 = A", "c file 0640 = C",
                                      "d file 0640 = C"}));
}

// A source left in place shows as renamed, so that a caller removing
// sources after their copy keeps it.
TEST_F(MoveMode, KeptDestinationKeepsTheSource) {
  make_file("a", "A", 0644);
  make_file("b", "B", 0644);
  // The pair is access time, then modification time. At 100 seconds after the epoch 'a' is far
  // older than the newly made 'b', so replace_only_older keeps 'b'.
  struct timespec older[2] = {{1, 0}, {100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "a", older, 0), 0);
  copy_options x = move_record();
  x.verbose_output = false;
  captured r = run_captured([&] {
    // Two separate reasons for keeping the destination: a policy that skips any existing file, and
    // one that skips because the source is not newer. Both must set the flag.
    copy_options skip = x, newer = x;
    skip.overwrite_policy = overwrite_skip;
    newer.replace_only_older = true;
    bool skipped = false, not_older = false;
    return copy_names(skip, "a", "b", nullptr, &skipped) && skipped &&
           copy_names(newer, "a", "b", nullptr, &not_older) && not_older;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(describe_tree(tmp_.path()),
            (std::vector<std::string>{"a file 0644 = A", "b file 0644 = B"}));
}

// The sample tree on a tmpfs of a child's own, moved to (or onto) names on
// the test's file system. The body returns cannot_mount when that fails.
TEST_F(MoveMode, AcrossFileSystemsCopies) {
  mkdir("other", 0755);
  make_file("existing", "old", 0644);
  copy_options x = move_record();
  std::string top = tmp_.path();
  captured r = run_captured([&] {
    if (!private_mounts() || !mount_tmpfs(top + "/other")) return cannot_mount;
    umask(022);
    make_sample_tree(top + "/other");
    make_file(top + "/other/f", "F", 0640);
    // Taken before the move and used twice, to show that the copy matches the source and that the
    // source was not changed by being copied.
    std::vector<std::string> before = describe_tree(top + "/other/d");
    bool renamed = false;
    // The return value alone is not enough: renamed must stay false, or a caller would believe
    // that the source is already gone.
    if (!copy_names(x, "other/d", "moved", nullptr, &renamed) || renamed) return 1;
    if (describe_tree(top + "/moved") != before) return 2;
    // The source stays for the caller to remove.
    if (describe_tree(top + "/other/d") != before) return 3;
    // Here a file is in the way. It cannot be renamed over from another device, so it is unlinked
    // and the copy is made anew under its name.
    if (!copy_names(x, "other/f", "existing", nullptr, &renamed) || renamed) return 4;
    return 0;
  });
  if (r.status == cannot_mount) GTEST_SKIP() << "this machine refuses a private tmpfs mount";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Directories have their own wording and files get "copied", so the output shows that the tree
  // was moved entry by entry.
  EXPECT_THAT(r.out, HasSubstr("created directory 'moved'\n"));
  EXPECT_THAT(r.out, HasSubstr("copied 'other/d/a' -> 'moved/a'\n"));
  EXPECT_THAT(r.out, HasSubstr("created directory 'moved/sub/ro'\n"));
  EXPECT_THAT(r.out, HasSubstr("copied 'other/f' -> 'existing'\n"));
  EXPECT_EQ(read_file("existing"), "F");
  struct stat st;
  ASSERT_EQ(stat("existing", &st), 0);
  // The old 'existing' had 0644, so 0640 can only have come from the source.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "moving keeps the permissions";
}

// Two ways for a move across devices to fail: copying is forbidden by the options, or the
// destination cannot be cleared. In the second, 'full' holds a file, so removing it as a directory
// fails and its contents survive.
TEST_F(MoveMode, AcrossFileSystemsRefused) {
  mkdir("other", 0755);
  mkdir("full", 0755);
  make_file("full/f", "F", 0644);
  copy_options x = move_record();
  x.no_copy_across_devices = true;
  std::string top = tmp_.path();
  captured r = run_captured([&] {
    if (!private_mounts() || !mount_tmpfs(top + "/other")) return cannot_mount;
    make_file(top + "/other/f", "F", 0644);
    if (copy_names(x, "other/f", "g")) return 1;
    // Copying is allowed, but the directory in the way cannot go.
    x.no_copy_across_devices = false;
    mkdir((top + "/other/d").c_str(), 0755);
    return copy_names(x, "other/d", "full") ? 2 : 0;
  });
  if (r.status == cannot_mount) GTEST_SKIP() << "this machine refuses a private tmpfs mount";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "engine: cannot move 'other/f' to 'g': Invalid cross-device link\n"
            "engine: inter-device move failed: 'other/d' to 'full'; unable to remove "
            "target: Directory not empty\n");
  EXPECT_EQ(read_file("full/f"), "F");
  struct stat st;
  // The refused move must not leave even an empty 'g' behind.
  EXPECT_NE(lstat("g", &st), 0);
}

// Both moves end in a successful rename, so only last_operand decides whether the destination
// enters made_destinations. Status 1 means that 't/a' was not recorded, status 2 that 't/b' was.
TEST_F(MoveMode, LastOperandIsNotRecorded) {
  make_file("a", "A", 0644);
  make_file("b", "B", 0644);
  mkdir("t", 0755);
  copy_options x = move_record();
  x.verbose_output = false;
  captured r = run_captured([&] {
    // The set must exist before the first move, since the lookup below reads it.
    made_destinations_init(&x);
    struct stat st;
    if (!copy_names(x, "a", "t/a") || lstat("t/a", &st) != 0 ||
        !file_set_contains(x.made_destinations, "t/a", &st))
      return 1;
    x.last_operand = true;
    if (!copy_names(x, "b", "t/b") || lstat("t/b", &st) != 0 ||
        file_set_contains(x.made_destinations, "t/b", &st))
      return 2;
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
