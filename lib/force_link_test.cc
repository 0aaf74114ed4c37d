/*
 * Checks forced hard and symbolic linking in a real temporary directory, judging calls by their
 * return value and by what the directory holds afterwards. The fixture lays out two files and a
 * subdirectory and keeps the directory open, so that its descriptor can serve as the base for
 * relative names. Several tests compare the whole sorted listing, so a temporary name left behind
 * makes them fail. The template builder is also checked by itself, for its text and for where the
 * result is stored.
 */
#include "force_link.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory_listing.h"
#include "in_child.h"
#include "run_program.h"
#include "temp_dir.h"
#include "temp_name.h"

namespace {

// The list is a run of NUL-terminated names closed by an empty one, so "a\0b\0\0" gives two names.
// A failed read yields a marker entry that no expected list contains.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  char* list = list_directory(dir.c_str(), list_by_name);
  if (list == nullptr) return {"<unreadable>"};
  for (const char* p = list; *p != '\0'; p += strlen(p) + 1) names.push_back(p);
  free(list);
  return names;
}

ino_t inode_of(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string link_target(const std::string& name) {
  char buf[256];
  ssize_t n = readlink(name.c_str(), buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, n);
}

class ForceLink : public testing::Test {
 protected:
  ForceLink() {
    dir_fd_ = open(tmp_.path().c_str(), O_RDONLY | O_DIRECTORY);
    tmp_.write("src", "source");
    tmp_.write("old", "old");
    mkdir((tmp_ / "dir").c_str(), 0755);
  }
  ~ForceLink() override { close(dir_fd_); }

  // Hides the C library's link() inside the fixture, so a test that wants the plain call writes
  // ::link. The default of -1 says that no linkat was tried before.
  int link(const char* dest, bool replace, int earlier = -1) {
    return link_over_at(dir_fd_, "src", dir_fd_, dest, 0, replace, earlier);
  }
  int symlink(const char* dest, bool replace, int earlier = -1) {
    return symlink_over_at("target", dir_fd_, dest, replace, earlier);
  }
  std::vector<std::string> names() { return listing(tmp_.path()); }
  // Sorted again after the extra names are added, since the listing it is compared with is
  // requested in name order.
  std::vector<std::string> names_plus(std::vector<std::string> extra) {
    std::vector<std::string> all = {"dir", "old", "src"};
    all.insert(all.end(), extra.begin(), extra.end());
    std::sort(all.begin(), all.end());
    return all;
  }

  temp_dir tmp_;
  int dir_fd_;
};

}  // namespace

TEST(SiblingTemplate, DirectoryPartAndTemplate) {
  struct row {
    const char* dest;
    const char* tmpl;
  } rows[] = {
      {"name", "TyXXXXXX"},           {"dir/sub/name", "dir/sub/TyXXXXXX"},
      {"/name", "/TyXXXXXX"},         {"a//b/", "a//TyXXXXXX"},
      {"", "TyXXXXXX"},
  };
  char buffer[sibling_template_buffer_size];
  for (const row& r : rows) {
    char* tmpl = sibling_template(r.dest, buffer);
    EXPECT_EQ(tmpl, buffer);
    EXPECT_STREQ(tmpl, r.tmpl) << r.dest;
  }
  // 247 bytes of directory part still fit with the template and its NUL.
  for (size_t dir_length : {247, 248, 1000}) {
    // The slash is the last of the dir_length bytes. 247 of them, the 8 of the template and the
    // NUL make exactly 256; from 248 on the result is a separate allocation to be freed.
    std::string dest = std::string(dir_length - 1, 'd') + "/f";
    char* tmpl = sibling_template(dest.c_str(), buffer);
    EXPECT_EQ(tmpl == buffer, dir_length <= 247) << dir_length;
    EXPECT_EQ(tmpl, dest.substr(0, dir_length) + "TyXXXXXX");
    if (tmpl != buffer) free(tmpl);
  }
}

TEST_F(ForceLink, HardLinks) {
  EXPECT_EQ(link("new", false), 0);
  EXPECT_EQ(inode_of(tmp_ / "new"), inode_of(tmp_ / "src"));
  EXPECT_EQ(link("old", true), -1);
  EXPECT_EQ(read_file(tmp_ / "old"), "source");
  EXPECT_EQ(names(), names_plus({"new"})) << "no temporary name is left";
}

TEST_F(ForceLink, HardLinkOntoALinkOfTheSameFile) {
  ASSERT_EQ(::link((tmp_ / "src").c_str(), (tmp_ / "same").c_str()), 0);
  // rename() succeeds without doing anything when both names are links to the same file, so the
  // temporary name outlives it and has to be unlinked separately.
  EXPECT_EQ(link("same", true), -1);
  EXPECT_EQ(inode_of(tmp_ / "same"), inode_of(tmp_ / "src"));
  EXPECT_EQ(names(), names_plus({"same"})) << "the temporary name is removed";
}

TEST_F(ForceLink, FailuresChangeNothing) {
  EXPECT_EQ(link("old", false), EEXIST);
  EXPECT_EQ(symlink("old", false), EEXIST);
  EXPECT_EQ(link("dir", true), EISDIR) << "the rename's errno";
  EXPECT_EQ(symlink("dir", true), EISDIR);
  EXPECT_EQ(link("missing/x", true), ENOENT);
  EXPECT_EQ(symlink("missing/x", true), ENOENT);
  EXPECT_EQ(link_over_at(dir_fd_, "absent", dir_fd_, "old", 0, true, -1), ENOENT);
  EXPECT_EQ(link("old/", true), ENOTDIR) << "a file named with a trailing slash";
  EXPECT_EQ(symlink("old/", true), ENOTDIR);
  EXPECT_EQ(link("old", true, EPERM), EPERM) << "an earlier failure other than EEXIST";
  EXPECT_EQ(read_file(tmp_ / "old"), "old");
  EXPECT_EQ(names(), names_plus({}));
  EXPECT_EQ(listing(tmp_ / "dir"), std::vector<std::string>{});
}

// Both names are free, yet -1 is expected: the result tells that the rename path was taken, not
// that something was replaced.
TEST_F(ForceLink, EarlierErrnoSkipsTheFirstAttempt) {
  // EEXIST passed in goes straight to the temporary name, even for a free name.
  EXPECT_EQ(link("fresh", true, EEXIST), -1);
  EXPECT_EQ(inode_of(tmp_ / "fresh"), inode_of(tmp_ / "src"));
  EXPECT_EQ(symlink("fresh2", true, EEXIST), -1);
  EXPECT_EQ(link_target(tmp_ / "fresh2"), "target");
}

TEST_F(ForceLink, SymbolicLinks) {
  EXPECT_EQ(symlink("new", false), 0);
  EXPECT_EQ(link_target(tmp_ / "new"), "target");
  EXPECT_EQ(symlink("old", true), -1);
  EXPECT_EQ(link_target(tmp_ / "old"), "target");
  EXPECT_EQ(symlink("new", true), -1) << "a link onto an equal link is still replaced";
  EXPECT_EQ(names(), names_plus({"new"}));
}

TEST_F(ForceLink, ReadOnlyDirectory) {
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0555), 0);
  int dir_fd = dir_fd_;
  int status = run_in_child([&] {
    // Root ignores directory mode bits, so privileges are dropped first, in a child so that the
    // test process keeps its own. Bit 1 marks a wrong result for the existing name, bit 2 for the
    // free one.
    become_nobody();
    int code = 0;
    if (symlink_over_at("target", dir_fd, "old", true, -1) != EACCES) code |= 1;
    if (symlink_over_at("target", dir_fd, "new", true, -1) != EACCES) code |= 2;
    return code;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(tmp_ / "old"), "old");
  EXPECT_EQ(names(), names_plus({}));
}

TEST_F(ForceLink, LongDirectoryPart) {
  // A directory part too long for the caller's buffer.
  std::string part;
  for (int i = 0; i < 3; i++) {
    // Three components of 101 bytes give a directory part of 303, past the 247 that fit the
    // buffer, while each component stays within the usual 255-byte name limit.
    part += std::string(100, 'a' + i) + "/";
    ASSERT_EQ(mkdir((tmp_ / part).c_str(), 0755), 0);
  }
  std::string dest = part + "dest";
  tmp_.write(dest, "x");
  EXPECT_EQ(link_over_at(dir_fd_, "src", dir_fd_, dest.c_str(), 0, true, -1), -1);
  EXPECT_EQ(read_file(tmp_ / dest), "source");
  EXPECT_EQ(symlink_over_at("target", dir_fd_, dest.c_str(), true, -1), -1);
  EXPECT_EQ(link_target(tmp_ / dest), "target");
  EXPECT_EQ(listing(tmp_ / part), std::vector<std::string>{"dest"});
}

TEST_F(ForceLink, TemporaryNameBesideAPlainDestination) {
  // The generator's candidate for a destination without directory part.
  char buffer[sibling_template_buffer_size];
  char* tmpl = sibling_template("dest", buffer);
  // The template has no directory part, so it resolves against the working directory. The later
  // chdir("/") leaves the temporary directory again before the fixture removes it.
  ASSERT_EQ(fchdir(dir_fd_), 0);
  ASSERT_EQ(temp_name_create6(tmpl, 0, 0, temp_kind_probe), 0);
  std::string name = tmpl;
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(name.size(), 8u);
  EXPECT_EQ(name.substr(0, 2), "Ty");
  EXPECT_EQ(name.find_first_not_of(temp_alphabet, 2), std::string::npos);
}
