// Whole copies through copy_path on each file system this machine can
// mount: the data arrive, holes stay holes, a clone is a clone, and the
// debug line names how the data moved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "copy_options.h"
#include "copy_path.h"
#include "engine_run.h"
#include "test_mounts.h"

namespace {

constexpr off_t MiB = 1024 * 1024;

// A plain file gets SIZE bytes of 'q' from offset 0. A sparse one gets a single 64 KiB run at SIZE
// / 2, so for 8 MiB the data begins at 4 MiB with a hole on either side. A failed ASSERT leaves
// only this helper; the calling test carries on.
void make_file(const std::string& path, off_t size, bool sparse) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string data(static_cast<size_t>(sparse ? 64 * 1024 : size), 'q');
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), sparse ? size / 2 : 0),
            static_cast<ssize_t>(data.size()));
  // For a sparse file this extends the size past the data run, which makes the trailing hole; a
  // plain file already has its size.
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// Whether every extent of PATH's data is shared with another file.
bool all_extents_shared(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  // Room for the header and 64 extent records; the zeroed header also makes the query start at
  // offset 0.
  char space[sizeof(fiemap) + 64 * sizeof(fiemap_extent)] = {};
  auto* map = reinterpret_cast<fiemap*>(space);
  map->fm_length = FIEMAP_MAX_OFFSET;
  // Flushes the file first, since data still waiting for allocation has no final extents to
  // report.
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 64;
  // A file without extents counts as not shared, so an empty clone would give false.
  bool shared = ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents > 0;
  for (unsigned i = 0; shared && i < map->fm_mapped_extents; i++)
    shared = (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
  close(fd);
  return shared;
}

off_t allocated(const std::string& path) {
  // st_blocks counts 512-byte units whatever the file system's block size is.
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_blocks * 512 : -1;
}

class TransferReportOn : public ::testing::TestWithParam<const char*> {};

// Makes the three sources once, then runs each case as a copy to a fresh "dst" and checks the
// status, debug line, contents, sharing and allocation.
TEST_P(TransferReportOn, DebugLineAndData) {
  const std::string type = GetParam();
  scratch_fs fs(type);
  if (!fs.mounted()) GTEST_SKIP() << fs.why_not();
  const bool clones = type == "btrfs" || type == "xfs";
  struct report_case {
    const char* source;  // "plain", "sparse" or "empty"
    sparse_mode sparse;
    reflink_mode reflink;
    const char* line;          // where the file system cannot clone
    const char* cloned_line;   // where it can (null: as LINE)
  } cases[] = {
      {"plain", SPARSE_AUTO, REFLINK_AUTO, "copy offload: yes, reflink: unsupported, sparse detection: no",
       "copy offload: unknown, reflink: yes, sparse detection: unknown"},
      {"sparse", SPARSE_AUTO, REFLINK_AUTO,
       "copy offload: yes, reflink: unsupported, sparse detection: SEEK_HOLE",
       "copy offload: unknown, reflink: yes, sparse detection: unknown"},
      {"empty", SPARSE_AUTO, REFLINK_AUTO,
       "copy offload: unknown, reflink: unsupported, sparse detection: no",
       "copy offload: unknown, reflink: yes, sparse detection: unknown"},
      {"plain", SPARSE_AUTO, REFLINK_NEVER, "copy offload: avoided, reflink: no, sparse detection: no",
       nullptr},
      {"sparse", SPARSE_NEVER, REFLINK_NEVER,
       "copy offload: avoided, reflink: no, sparse detection: SEEK_HOLE", nullptr},
      {"plain", SPARSE_ALWAYS, REFLINK_NEVER,
       "copy offload: avoided, reflink: no, sparse detection: zeros", nullptr},
      {"sparse", SPARSE_ALWAYS, REFLINK_NEVER,
       "copy offload: avoided, reflink: no, sparse detection: SEEK_HOLE + zeros", nullptr},
  };
  make_file(fs / "plain", 3 * MiB, false);
  make_file(fs / "sparse", 8 * MiB, true);
  make_file(fs / "empty", 0, false);
  for (const report_case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + ", sparse mode " + std::to_string(c.sparse) +
                 ", reflink mode " + std::to_string(c.reflink));
    const std::string src = fs / c.source, dst = fs / "dst";
    copy_options x = install_record();
    x.sparse_mode = c.sparse;
    x.reflink_mode = c.reflink;
    x.verbose_output = x.debug_report = true;
    engine_result r = run_engine([&] { return copy_file(x, src, dst); });
    EXPECT_EQ(r.status, 0) << r.err;
    // A case with REFLINK_NEVER has a null cloned_line, so even btrfs and xfs are held to its
    // ordinary line.
    const bool cloned = clones && c.cloned_line != nullptr;
    // The added newline pins the end of the line: an expected "SEEK_HOLE" does not match
    // "SEEK_HOLE + zeros".
    EXPECT_NE(r.out.find(std::string(cloned ? c.cloned_line : c.line) + "\n"), std::string::npos)
        << r.out;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of file data.
    EXPECT_TRUE(read_file(src) == read_file(dst));
    if (cloned && std::string(c.source) != "empty") {
      EXPECT_TRUE(all_extents_shared(dst)) << "a clone must share the data";
    }
    if (std::string(c.source) == "sparse" && c.sparse != SPARSE_NEVER) {
      // The 64 KiB of slack allows for differences in allocation, yet filling the holes of the 8
      // MiB file would far exceed it.
      EXPECT_LE(allocated(dst), allocated(src) + 64 * 1024) << "holes must stay holes";
    }
    // The next case must again find the name free.
    unlink(dst.c_str());
  }
}

// A type that cannot be mounted here shows as skipped, not failed.
INSTANTIATE_TEST_SUITE_P(FileSystems, TransferReportOn,
                         ::testing::Values("tmpfs", "ext4", "btrfs", "xfs"));

}  // namespace
