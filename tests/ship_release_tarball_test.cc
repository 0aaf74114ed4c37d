// The release tarball that scripts/dist makes of the committed tree: the
// same bytes from two runs, its sum beside it, every member under one top
// directory with a fixed owner and the release date, exactly the tracked
// files a release needs with the built info manual and the commit's name,
// and a tree that builds without the checkout around it and installs its
// info manual without makeinfo.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"
#include "ship_support.h"
#include "temp_dir.h"

namespace {

run_options plain_environment(const temp_dir& home) {
  run_options options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "TZ=UTC", "HOME=" + home.path()};
  return options;
}

TEST(ReleaseTarball, IsReproducibleCompleteAndBuildsOnItsOwn) {
  std::string git = find_on_path("git");
  if (git.empty()) GTEST_SKIP() << "a release is made with git, which is not installed";
  if (find_on_path("makeinfo").empty())
    GTEST_SKIP() << "a release ships its info manual, built with makeinfo (package texinfo), "
                    "which is not installed";
  temp_dir home, first, second, unpacked;
  run_options options = plain_environment(home);
  if (!file_exists(source_file(".git")))
    GTEST_SKIP() << "a release is made from a git checkout, and this tree has no .git";
  if (run_program(git, {"-C", TESSALY_SOURCE_DIR, "rev-parse", "--verify", "-q", "HEAD"}, options)
          .status != 0)
    GTEST_SKIP() << "git does not read this checkout for this user";
  for (const temp_dir* out : {&first, &second}) {
    run_result r = run_program(source_file("scripts/dist"), {out->path()}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  std::string top = package_setting("PACKAGE_DOC_DOMAIN") + "-" + package_setting("PACKAGE_VERSION");
  std::string tarball = top + ".tar.gz";
  ASSERT_TRUE(file_exists(first / tarball)) << tarball;
  EXPECT_EQ(read_file(first / tarball), read_file(second / tarball));

  run_options in_first = options;
  in_first.cwd = first.path();
  run_result sum = run_program(find_on_path("sha256sum"), {"-c", tarball + ".sha256"}, in_first);
  EXPECT_EQ(sum.status, 0) << sum.out << sum.err;
  EXPECT_EQ(sum.out, tarball + ": OK\n");

  // "MODE OWNER/GROUP SIZE DATE TIME NAME", one line a member.
  run_result listing = run_program(find_on_path("tar"), {"-tvzf", first / tarball}, options);
  ASSERT_EQ(listing.status, 0) << listing.err;
  char date[32];
  snprintf(date, sizeof date, " %d-%02d-01 00:00 ", package_number("PACKAGE_RELEASE_YEAR"),
           package_number("PACKAGE_RELEASE_MONTH"));
  std::set<std::string> files;
  for (const std::string& line : lines_of(listing.out)) {
    EXPECT_NE(line.find(" 0/0 "), std::string::npos) << line;
    size_t at = line.find(date);
    ASSERT_NE(at, std::string::npos) << line;
    std::string name = line.substr(at + strlen(date));
    ASSERT_EQ(name.rfind(top + "/", 0), 0u) << line;
    if (line[0] == '-') files.insert(name.substr(top.size() + 1));
    if (line[0] == '-' || line[0] == 'd') {
      EXPECT_TRUE(line.rfind("-rw-r--r-- ", 0) == 0 || line.rfind("-rwxr-xr-x ", 0) == 0 ||
                  line.rfind("drwxr-xr-x ", 0) == 0)
          << line;
    }
  }
  run_result tracked = run_program(
      git, {"-C", TESSALY_SOURCE_DIR, "ls-tree", "-r", "--name-only", "HEAD"}, options);
  ASSERT_EQ(tracked.status, 0) << tracked.err;
  // What only the checkout uses stays out; the built manual and the name
  // of the commit come in.
  std::set<std::string> expected = {"doc/tessaly.info", "COMMIT"};
  for (const std::string& name : lines_of(tracked.out))
    if (name.rfind(".ci/", 0) != 0 && name != ".gitignore") expected.insert(name);
  EXPECT_EQ(files, expected);

  // Unpacked, with no checkout around it, the tree configures and builds,
  // and the built programs run.
  run_result r = run_program(find_on_path("tar"), {"-xzf", first / tarball, "-C", unpacked.path()},
                             options);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string source = unpacked / top, build = unpacked / "build";
  ASSERT_FALSE(file_exists(source + "/.git"));
  r = configure_tree(build, {}, source);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = build_tree_targets(build);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(run_program(build + "/bin/test", {"12345678901234567890123", "-gt", "9"}).status, 0);
  run_result version = run_program(build + "/bin/install", {"--version"});
  EXPECT_EQ(version.status, 0) << version.err;

  run_result head = run_program(git, {"-C", TESSALY_SOURCE_DIR, "rev-parse", "HEAD"}, options);
  EXPECT_EQ(read_file(source + "/COMMIT"), head.out);
  // The shipped manual is the one the tree builds; without makeinfo it is
  // installed as it is, unless a program prefix asks for other names.
  const std::string shipped = read_file(source + "/doc/tessaly.info");
  EXPECT_EQ(shipped, read_file(build + "/doc/tessaly.info"));
  for (const std::string program_prefix : {"", "t"}) {
    std::string plain = unpacked / ("plain" + program_prefix), stage = plain + "-stage";
    r = configure_tree(plain, {"-DTESSALY_MAKEINFO=", "-DTESSALY_PROGRAM_PREFIX=" + program_prefix},
                       source);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    run_options staging = options;
    staging.env.push_back("DESTDIR=" + stage);
    r = run_program(TESSALY_CMAKE_COMMAND,
                    {"-DCMAKE_INSTALL_PREFIX=/usr", "-P", plain + "/doc/cmake_install.cmake"},
                    staging);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string installed = stage + "/usr/share/info/tessaly.info";
    if (program_prefix.empty()) {
      ASSERT_TRUE(file_exists(installed)) << r.out;
      EXPECT_EQ(read_file(installed), shipped);
    } else {
      EXPECT_FALSE(file_exists(installed)) << "the manual names the programs without the prefix";
    }
  }
}

}  // namespace
