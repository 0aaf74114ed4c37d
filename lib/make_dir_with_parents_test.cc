// Directory creation one component at a time. Every case runs in a child:
// the operations change the working directory.
#include "make_dir_with_parents.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "in_child.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

// Shared by both callbacks below, so creations and announcements land in one list in the order
// they happen. Tests compare the whole vector, which catches an extra or missing call as well as a
// wrong one.
struct call_log {
  std::vector<std::string> calls;  // "prefix|component"
};

// Creates by component alone, which works because the walk has already entered the directories
// before it; prefix is only logged. For a directory that exists, mkdir fails with EEXIST and that
// failure is returned as it is; the first test relies on the walk going on past it.
int record_and_make(const char* prefix, const char* component, void* argument) {
  static_cast<call_log*>(argument)->calls.push_back(std::string(prefix) + "|" + component);
  return mkdir(component, 0755);
}

void record_announce(const char* dir, void* argument) {
  static_cast<call_log*>(argument)->calls.push_back(std::string("made ") + dir);
}

// Gives -1 when stat fails. A real result is masked to 07777, so the two can't be confused.
// Relative paths depend on the working directory at the time of the call.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : static_cast<mode_t>(-1);
}

// Passed to fix_dir_owner_mode in place of the mode a directory was made with, to say that this
// run did not make it.
constexpr mode_t existed = static_cast<mode_t>(-1);
// An id of -1 is what chown takes as "leave unchanged"; the same holds for the group.
constexpr uid_t same_owner = static_cast<uid_t>(-1);
constexpr gid_t same_group = static_cast<gid_t>(-1);

}  // namespace

// "a" exists beforehand while "b" and "c" do not, so one walk covers both entering and creating.
TEST(CreateAncestors, WalksComponentsLeftToRight) {
  temp_dir dir;
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
  int status = run_in_child([&] {
    // Each distinct nonzero result names the check that failed, since the parent sees only the
    // child's status.
    if (chdir(dir.path().c_str()) != 0) return 10;
    savewd wd{wd_unsaved, {}};
    call_log log;
    // The walk writes into the name to cut it at component ends, so it needs a writable buffer
    // rather than a literal.
    std::string text = "a//b/./../c/d/";
    ptrdiff_t last = create_ancestors(text.data(), &wd, record_and_make, &log);
    // "." is skipped, ".." is entered without a call, the tail stays.
    const std::vector<std::string> expected = {"a|a", "a//b|b", "a//b/./../c|c"};
    if (log.calls != expected) return 11;
    // Offset 12 is the "d" in "a//b/./../c/d/": the last component is left to the caller together
    // with its trailing slash. The text must also be whole again after the cuts.
    if (last != 12 || text != "a//b/./../c/d/") return 12;
    // The process is now inside a/c.
    if (mkdir("d", 0700) != 0 || mode_of(dir / "a/c/d") != 0700) return 13;
    // "a/b" is relative to the starting directory, so it is found only if the restore really left
    // a/c.
    if (savewd_restore(&wd, 0) != 0 || mode_of("a/b") != 0755) return 14;
    savewd_finish(&wd);
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(CreateAncestors, AbsoluteNameKeepsItsLeadingSlashes) {
  temp_dir dir;
  int status = run_in_child([&] {
    savewd wd{wd_unsaved, {}};
    savewd_finish(&wd);
    call_log log;
    std::string text = "//" + dir.path().substr(1) + "/x/y";
    ptrdiff_t last = create_ancestors(text.data(), &wd, record_and_make, &log);
    if (log.calls.empty()) return 10;
    // For a path such as /tmp/abc this gives "//tmp". The first component keeps the slashes
    // because it has to be created from the root, not from the working directory.
    std::string first_component = "//" + dir.path().substr(1, dir.path().find('/', 1) - 1);
    if (log.calls.front() != first_component + "|" + first_component) return 11;
    // Dropping "/y" leaves the prefix ending in x, while the component is the bare "x".
    if (log.calls.back() != text.substr(0, text.size() - 2) + "|x") return 12;
    if (text.substr(last) != "y") return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// mkdir on "file" fails because the name is taken, and entering it then fails with ENOTDIR. The
// name stays cut there, so a caller can report the component at fault.
TEST(CreateAncestors, NameStaysCutAfterAComponentThatCannotBeEntered) {
  temp_dir dir;
  dir.write("file");
  int status = run_in_child([&] {
    if (chdir(dir.path().c_str()) != 0) return 10;
    savewd wd{wd_unsaved, {}};
    call_log log;
    std::string text = "file/x/y";
    if (create_ancestors(text.data(), &wd, record_and_make, &log) != -1) return 11;
    if (errno != ENOTDIR) return 12;
    // Going through c_str() stops at the NUL left by the cut; the string object itself still has
    // its full length.
    if (std::string(text.c_str()) != "file") return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// With a null callback nothing creates "p", so "p/q" fails with ENOENT. The single name "p" has no
// ancestors and is made by the function itself.
TEST(MakeDirWithParents, ExistingAncestorsMustExistWithoutACallback) {
  temp_dir dir;
  int status = run_in_child([&] {
    if (chdir(dir.path().c_str()) != 0) return 10;
    savewd wd{wd_unsaved, {}};
    call_log log;
    make_dir_failure failure{};
    std::string text = "p/q";
    if (make_dir_with_parents(text.data(), &wd, nullptr, &log, 0755, record_announce, 07777,
                              same_owner, same_group, &failure))
      return 11;
    if (failure != make_dir_cannot_create || errno != ENOENT) return 12;
    text = "p";
    if (!make_dir_with_parents(text.data(), &wd, nullptr, &log, 0751, record_announce, 07777,
                               same_owner, same_group, &failure))
      return 13;
    // Only the announcement is logged, as record_and_make was never passed.
    if (log.calls != std::vector<std::string>{"made p"}) return 14;
    return 0;
  });
  EXPECT_EQ(status, 0);
  // Checked by the parent, as what the child did to the file system outlasts it.
  EXPECT_EQ(mode_of(dir / "p"), 0751u);
}

// Each failure names the call that stopped the work, as an ordinary user
// meets them: a creation refused in a read-only directory, or a name taken
// by a dangling link, is not reported as the missing directory that the
// fix-up then finds.
TEST(MakeDirWithParents, FailureShowsTheErrorThatStoppedIt) {
  temp_dir dir;
  ASSERT_EQ(mkdir((dir / "ro").c_str(), 0755), 0);
  // Made before "ro" loses its write permission, which could otherwise refuse this mkdir too.
  ASSERT_EQ(mkdir((dir / "ro/own").c_str(), 0755), 0);
  ASSERT_EQ(chown((dir / "ro/own").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
  dir.write("file");
  // mkdir does not follow a final link, so the name counts as taken although its target is
  // missing.
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  struct failure_case {
    const char* name;
    // Owner 0 in the last case asks an ordinary user to give a directory away, which chown refuses
    // with EPERM.
    uid_t owner;
    make_dir_failure failure;
    int error;
  } cases[] = {
      {"ro/new", same_owner, make_dir_cannot_create, EACCES},
      {"ro/new/sub", same_owner, make_dir_cannot_create, EACCES},
      {"file", same_owner, make_dir_cannot_create, EEXIST},
      {"file/sub", same_owner, make_dir_cannot_create, ENOTDIR},
      {"dangling", same_owner, make_dir_cannot_create, EEXIST},
      {"ro/own", 0, make_dir_cannot_change_owner_and_permissions, EPERM},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = run_in_child([&] {
      // Root would pass the permission checks that these cases depend on. Dropping privileges in
      // the child leaves the parent able to run the next case.
      become_nobody();
      if (chdir(dir.path().c_str()) != 0) return 10;
      savewd wd{wd_unsaved, {}};
      call_log log;
      make_dir_failure failure{};
      std::string text = c.name;
      if (make_dir_with_parents(text.data(), &wd, record_and_make, &log, 0755, record_announce,
                                07777, c.owner, same_group, &failure))
        return 11;
      if (failure != c.failure) return 12;
      if (errno != c.error) return 13;
      return 0;
    });
    EXPECT_EQ(status, 0);
  }
}

TEST(MakeDirWithParents, LostStartingDirectoryFailsRelativeNamesOnly) {
  temp_dir dir;
  int status = run_in_child([&] {
    if (chdir(dir.path().c_str()) != 0) return 10;
    savewd wd{wd_failed, {}};
    // This stored number must come back as errno when a relative name needs the lost directory.
    wd.val.error_number = ESTALE;
    call_log log;
    make_dir_failure failure{};
    std::string relative = "rel";
    if (make_dir_with_parents(relative.data(), &wd, record_and_make, &log, 0755,
                              record_announce, 07777, same_owner, same_group, &failure))
      return 11;
    if (errno != ESTALE || failure != make_dir_cannot_create) return 12;
    std::string absolute = dir / "abs";
    if (!make_dir_with_parents(absolute.data(), &wd, record_and_make, &log, 0755,
                               record_announce, 07777, same_owner, same_group, &failure))
      return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
  // "rel" must not have been created anywhere under the temporary directory's top level.
  EXPECT_FALSE(mode_of(dir / "rel") != static_cast<mode_t>(-1));
  EXPECT_EQ(mode_of(dir / "abs"), 0755u);
}

TEST(FixDirOwnerMode, ChangesOnlyTheMentionedBits) {
  temp_dir dir;
  std::string d = dir / "d";
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  // Set by chmod because the umask limits mkdir's mode.
  ASSERT_EQ(chmod(d.c_str(), 02777), 0);
  // Mask 0777 leaves the set-group-ID bit out, so 02777 becomes 02750; the next call's mask 07777
  // includes it and clears it.
  EXPECT_EQ(fix_dir_owner_mode(-1, d.c_str(), existed, same_owner, same_group, 0750, 0777), 0);
  EXPECT_EQ(mode_of(d), 02750u);
  EXPECT_EQ(fix_dir_owner_mode(-1, d.c_str(), existed, same_owner, same_group, 0750, 07777), 0);
  EXPECT_EQ(mode_of(d), 0750u);

  // Through a descriptor, which is closed afterwards.
  int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Only the group and other bits are in the mask: 0750 keeps its 0700 and takes 05 from 0705.
  EXPECT_EQ(fix_dir_owner_mode(fd, "ignored", 0750, same_owner, same_group, 0705, 0077), 0);
  EXPECT_EQ(mode_of(d), 0705u);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);

  std::string file = dir.write("file");
  fd = open(file.c_str(), O_RDONLY);
  errno = 0;
  // The descriptor is closed on failure too, so the caller must not close it again.
  EXPECT_EQ(fix_dir_owner_mode(fd, "ignored", existed, same_owner, same_group, 0755, 07777), -1);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// Both calls name the link; they differ in whether the directory is said to be made with mode 0700
// or to have existed.
TEST(FixDirOwnerMode, FollowsAFinalLinkOnlyForAnExistingDirectory) {
  temp_dir dir;
  std::string real = dir / "real", link = dir / "link";
  ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
  ASSERT_EQ(symlink("real", link.c_str()), 0);
  // A directory this run made is never reached through a link.
  EXPECT_EQ(fix_dir_owner_mode(-1, link.c_str(), 0700, same_owner, same_group, 0700, 07777), -1);
  EXPECT_EQ(mode_of(real), 0755u);
  EXPECT_EQ(fix_dir_owner_mode(-1, link.c_str(), existed, same_owner, same_group, 0700, 07777),
            0);
  EXPECT_EQ(mode_of(real), 0700u);
}

// A change of owner may clear set-ID bits, so the mode has to be right after it: 02755 is expected
// at the end along with the new ids.
TEST(FixDirOwnerMode, OwnerChangeComesFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: changing owners";
  temp_dir dir;
  std::string d = dir / "d";
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  ASSERT_EQ(chmod(d.c_str(), 02755), 0);
  EXPECT_EQ(fix_dir_owner_mode(-1, d.c_str(), existed, 1, 2, 02755, 07777), 0);
  struct stat st;
  ASSERT_EQ(stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1u);
  EXPECT_EQ(st.st_gid, 2u);
  EXPECT_EQ(st.st_mode & 07777, 02755u);
}
