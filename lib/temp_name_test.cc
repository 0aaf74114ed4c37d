/*
 * Drives temp_name_try with a fake try function that records each candidate, so that the names,
 * the number of attempts and the errno handling can be checked without touching the file system.
 * The later tests use real files, directories and links in a temporary directory to check the
 * built-in try functions. One test runs in a child process where getrandom is made to fail, which
 * forces the clock fall-back.
 */
#include "temp_name.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "in_child.h"
#include "syscall_filter.h"
#include "temp_dir.h"

namespace {

// Records each candidate; answers EEXIST for the first TAKEN ones, then
// RESULT (with ERRNO_AFTER when negative).
struct recording_try {
  std::vector<std::string> names;
  size_t taken = 0;
  int result = 0;
  int errno_after = 0;
};

int record_name(char* name, void* arg) {
  recording_try* r = static_cast<recording_try*>(arg);
  r->names.push_back(name);
  // The current name is already in the list, so with taken at 25 the 26th call is the first to get
  // RESULT.
  if (r->names.size() <= r->taken) {
    errno = EEXIST;
    return -1;
  }
  if (r->result < 0) errno = r->errno_after;
  return r->result;
}

bool letters_only(const std::string& s) {
  return s.find_first_not_of(temp_alphabet) == std::string::npos;
}

}  // namespace

TEST(TempName, Alphabet) {
  EXPECT_STREQ(temp_alphabet, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

TEST(TempName, ReplacesTheXsBeforeTheSuffix) {
  // Eight X's with an X count of 6: the replaced part starts at 18 - 4 - 6 = 8, so the first two
  // X's stay as plain text.
  char tmpl[] = "dir/TyXXXXXXXX.tmp";
  recording_try r;
  r.taken = 25;  // leftover digits carry over between attempts
  r.result = 7;
  // The 25 refusals set errno to EEXIST, so ENOTTY is seen afterwards only if temp_name_try
  // restores it.
  errno = ENOTTY;
  EXPECT_EQ(temp_name_try(tmpl, 4, &r, record_name, 6), 7);
  EXPECT_EQ(errno, ENOTTY) << "errno is kept on success";
  ASSERT_EQ(r.names.size(), 26u);
  std::set<std::string> distinct(r.names.begin(), r.names.end());
  EXPECT_EQ(distinct.size(), r.names.size());
  for (const std::string& name : r.names) {
    ASSERT_EQ(name.size(), strlen("dir/TyXXXXXXXX.tmp"));
    EXPECT_EQ(name.substr(0, 8), "dir/TyXX");
    EXPECT_TRUE(letters_only(name.substr(8, 6))) << name;
    EXPECT_EQ(name.substr(14), ".tmp");
  }
  EXPECT_EQ(r.names.back(), tmpl) << "the template holds the name used";
}

TEST(TempName, BadTemplatesAreRejectedUntried) {
  // Rows two and five are too short for suffix plus X's; in the others the checked stretch holds a
  // character that is not an X, such as "yXXXXX" in the first.
  struct row {
    const char* tmpl;
    size_t suffix, xs;
  } rows[] = {
      {"TyXXXXX", 0, 6},  {"XXXXX", 0, 6}, {"TyXXXXXX.c", 0, 6},
      {"TyXXXXXX", 1, 6}, {"X", 2, 0},     {"aXXXXXXb", 1, 7},
  };
  for (const row& r : rows) {
    std::string tmpl = r.tmpl;
    recording_try rec;
    errno = 0;
    EXPECT_EQ(temp_name_try(tmpl.data(), r.suffix, &rec, record_name, r.xs), -1) << r.tmpl;
    EXPECT_EQ(errno, EINVAL) << r.tmpl;
    EXPECT_TRUE(rec.names.empty()) << r.tmpl;
    // The whole stretch is checked before the first letter is replaced, so a rejected template
    // stays as it was.
    EXPECT_EQ(tmpl, r.tmpl);
  }
}

TEST(TempName, GivesUpOnOtherErrorsAtOnceAndOnTakenNamesAtTheEnd) {
  char tmpl[] = "XXXXXX";
  recording_try r;
  r.result = -1;
  r.errno_after = EACCES;
  EXPECT_EQ(temp_name_try6(tmpl, 0, &r, record_name), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(r.names.size(), 1u);

  char tmpl2[] = "XXX";
  recording_try all_taken;
  // No call can reach this count, so the search ends only at its own limit of 62^3 = 238328
  // attempts. Draws may repeat, so this does not mean that each three-letter name was tried.
  all_taken.taken = SIZE_MAX;
  EXPECT_EQ(temp_name_try(tmpl2, 0, &all_taken, record_name, 3), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(all_taken.names.size(), 238328u);
}

TEST(TempName, ClockFallBackWithoutKernelRandomness) {
  // The failing system call must stay confined to the child, as the other tests need getrandom.
  // Each return value marks a different check; 2 means the filter could not be set up.
  int status = run_in_child([] {
    if (!fail_syscall(SYS_getrandom, ENOSYS)) return 2;
    char probe[8];
    if (getrandom(probe, sizeof probe, GRND_NONBLOCK) != -1 || errno != ENOSYS) return 3;
    char tmpl[] = "TyXXXXXX";
    recording_try r;
    // 101 names of six digits take 61 draws, so repeated names would show that the chained clock
    // values do not vary enough.
    r.taken = 100;
    if (temp_name_try6(tmpl, 0, &r, record_name) != 0) return 4;
    std::set<std::string> distinct(r.names.begin(), r.names.end());
    if (distinct.size() != r.names.size()) return 5;
    for (const std::string& name : r.names)
      if (name.size() != 8 || name.compare(0, 2, "Ty") != 0 || !letters_only(name.substr(2)))
        return 6;
    return 0;
  });
  if (status == 2) GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_EQ(status, 0);
}

TEST(TempName, CreateKinds) {
  temp_dir tmp;
  std::string file_tmpl = tmp / "fXXXXXX";
  // O_WRONLY is passed on purpose: try_create_file replaces the access mode, so the descriptor
  // must still report O_RDWR.
  int fd = temp_name_create6(file_tmpl.data(), 0, O_WRONLY | O_TRUNC, temp_kind_file);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(file_tmpl.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string dir_tmpl = tmp / "dXXXX";
  ASSERT_EQ(temp_name_create(dir_tmpl.data(), 0, 0, temp_kind_directory, 4), 0);
  ASSERT_EQ(stat(dir_tmpl.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string probe_tmpl = tmp / "pXXXXXX";
  ASSERT_EQ(temp_name_create6(probe_tmpl.data(), 0, 0, temp_kind_probe), 0);
  EXPECT_NE(probe_tmpl, tmp / "pXXXXXX");
  EXPECT_NE(lstat(probe_tmpl.c_str(), &st), 0) << "a probe creates nothing";
}

TEST(TempName, TryFunctionsReportTakenNames) {
  temp_dir tmp;
  std::string file = tmp.write("taken");
  // The link's target does not exist, so a look-up that followed the link would wrongly find the
  // name free.
  ASSERT_EQ(symlink("nowhere", (tmp / "dangling").c_str()), 0);
  int flags = O_RDONLY;
  for (const std::string& name : {file, tmp / "dangling"}) {
    std::string n = name;
    errno = 0;
    EXPECT_EQ(try_name_free(n.data(), nullptr), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(try_create_file(n.data(), &flags), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(try_make_directory(n.data(), nullptr), -1);
    EXPECT_EQ(errno, EEXIST);
  }
  std::string through_file = file + "/x";
  EXPECT_EQ(try_name_free(through_file.data(), nullptr), -1);
  EXPECT_EQ(errno, ENOTDIR) << "other look-up failures are not EEXIST";
}
