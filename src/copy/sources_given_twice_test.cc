/*
 * Copies small trees inside a temporary directory and checks status, messages and the tree left
 * behind. Each test enters its own directory, so operands are short relative names, and does its
 * copying in a lambda given to run_captured, which returns the status and the error text.
 */
#include "sources_given_twice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "modes_test_support.h"
#include "temp_dir.h"

namespace {

TEST(SourcesGivenTwice, SecondOperandCountsAsDone) {
  temp_dir tmp;
  in_directory here(tmp.path());
  make_file("a", "A", 0644);
  copy_options x = tree_record();
  captured r = run_captured([&] {
    seen_sources_init(&x);
    // "./a" is another spelling of "a". The second copy still returns true, so the status stays 0.
    return copy_names(x, "a", "b") && copy_names(x, "./a", "c");
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "engine: warning: source file './a' specified more than once\n");
  // There is no c in the list: the repeat was skipped, with only the warning.
  EXPECT_EQ(describe_tree(tmp.path()),
            (std::vector<std::string>{"a file 0644 = A", "b file 0644 = A"}));

  // With backups the source is copied again.
  x.backup_type = simple_backups;
  r = run_captured([&] {
    seen_sources_init(&x);
    return copy_names(x, "a", "g") && copy_names(x, "a", "h");
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file("h"), "A");
}

TEST(AttributesOnly, DataStayAndAttributesFollow) {
  temp_dir tmp;
  in_directory here(tmp.path());
  make_file("a", "new", 0751);
  make_file("b", "old", 0644);
  copy_options x = tree_record();
  // Without data, b keeps "old" but takes mode 0751, and c, which did not exist, is made empty.
  x.copy_data = false;
  x.copy_mode_bits = true;
  captured r = run_captured([&] { return copy_names(x, "a", "b") && copy_names(x, "a", "c"); });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(describe_tree(tmp.path()),
            (std::vector<std::string>{"a file 0751 = new", "b file 0751 = old",
                                      "c file 0751 = "}));
}

TEST(StayOnDevice, MountedSubdirectoryIsMadeButNotFilled) {
  temp_dir tmp;
  in_directory here(tmp.path());
  mkdir("d", 0755);
  mkdir("d/mnt", 0755);
  make_file("d/f", "F", 0644);
  copy_options x = tree_record();
  x.descend_directories = true;
  std::string top = tmp.path();
  captured r = run_captured([&] {
    if (!private_mounts() || !mount_tmpfs(top + "/d/mnt")) return cannot_mount;
    // The mounted root hides the 0755 directory beneath it, so the mode is set again for the
    // checks below.
    chmod((top + "/d/mnt").c_str(), 0755);
    make_file(top + "/d/mnt/inside", "I", 0644);
    // The values 1 and 2 tell which of the two copies failed.
    if (!copy_names(x, "d", "all")) return 1;
    copied_files_init();  // as in a run of its own
    x.stay_on_device = true;
    if (!copy_names(x, "d", "one")) return 2;
    return 0;
  });
  if (r.status == cannot_mount) GTEST_SKIP() << "this machine refuses a private tmpfs mount";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(describe_tree(top + "/all"),
            (std::vector<std::string>{"f file 0644 = F", "mnt dir 0755",
                                      "mnt/inside file 0644 = I"}));
  // The mount point itself is made, but "inside" lies on another device and is left out.
  EXPECT_EQ(describe_tree(top + "/one"),
            (std::vector<std::string>{"f file 0644 = F", "mnt dir 0755"}));
}

}  // namespace
