// What install's copies hold: data of every shape, holes kept, and the
// permissions the mode gives them whatever the directory's default ACL.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "install_cli_support.h"

namespace {

class InstallEngineData : public testing::Test {
 protected:
  run_result run(const std::vector<std::string>& args) {
    run_options options;
    options.cwd = dir.path();
    return run_install(args, options);
  }
  // A system tool run on the fixtures.
  static run_result tool(const std::string& path, const std::vector<std::string>& args) {
    return run_program(path, args);
  }
  temp_dir dir;
};

// A file of SIZE bytes holding DATA at each offset of AT, holes elsewhere.
void make_sparse(const std::string& path, off_t size, const std::vector<off_t>& at,
                 const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (off_t offset : at)
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

}  // namespace

TEST_F(InstallEngineData, ContentOfEveryShape) {
  std::string big(1 << 20, 'b');
  big += "end";  // one byte past any buffer size
  dir.write("empty", "");
  dir.write("big", big);
  make_sparse(dir / "sparse", 8 << 20, {0, 4 << 20}, std::string(8192, 's'));
  for (const char* name : {"empty", "big", "sparse"}) {
    SCOPED_TRACE(name);
    run_result r = run({name, std::string(name) + ".copy"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string copy = dir / (std::string(name) + ".copy");
    EXPECT_TRUE(read_file(copy) == read_file(dir / name));
    EXPECT_EQ(mode_of(copy), 0755u);
  }
  struct stat sparse = status_of(dir / "sparse"), copy = status_of(dir / "sparse.copy");
  if (sparse.st_blocks * 512 >= sparse.st_size)
    GTEST_SKIP() << "this file system does not keep holes";
  EXPECT_EQ(copy.st_size, sparse.st_size);
  EXPECT_LT(copy.st_blocks * 512, copy.st_size / 4) << "the holes were filled";
}

TEST_F(InstallEngineData, ModeWinsOverTheDirectorysDefaultAcl) {
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  run_result set = tool("/usr/bin/setfacl", {"-d", "-m", "u:65534:rwx,g::rwx,o::rwx", dir / "d"});
  if (set.status != 0) GTEST_SKIP() << "no default ACLs here: " << set.err;
  dir.write("a", "a\n");
  ASSERT_TRUE(setxattr((dir / "a").c_str(), "user.note", "kept", 4, 0) == 0 || errno == ENOTSUP);
  run_result r = run({"-m", "640", "a", "d"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mode_of(dir / "d/a"), 0640u);
  run_result acl = tool("/usr/bin/getfacl", {"-c", "-n", dir / "d/a"});
  EXPECT_EQ(acl.out, "user::rw-\ngroup::r--\nother::---\n\n");
  // Extended attributes are not install's to copy.
  run_result attrs = tool("/usr/bin/getfattr", {"-d", dir / "d/a"});
  EXPECT_EQ(attrs.out, "");
}
