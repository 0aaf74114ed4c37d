#include "data_movement.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "in_child.h"
#include "syscall_filter.h"
#include "temp_dir.h"
#include "test_mounts.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr off_t KiB = 1024;
constexpr off_t MiB = 1024 * KiB;

// A range of data bytes in a test source; what lies outside the listed ranges is a hole or written
// zeros.
struct extent {
  off_t offset;
  off_t length;
};

// A file of SIZE bytes whose EXTENTS hold non-zero data and whose other
// bytes are holes; with ZEROS_WRITTEN those bytes are written zeros instead.
void make_file(const std::string& path, off_t size, const std::vector<extent>& extents,
               bool zeros_written = false) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  // The zeros go down first and the extents are then written over them, so the file ends up
  // without holes but with long zero runs.
  if (zeros_written) {
    std::string zeros(static_cast<size_t>(size), '\0');
    ASSERT_EQ(write(fd, zeros.data(), zeros.size()), static_cast<ssize_t>(size));
  }
  for (const extent& e : extents) {
    std::string data(static_cast<size_t>(e.length), '\0');
    // Letters depend on the offset in the file, so data copied to the wrong place shows up. The
    // period 23 shares no factor with a block size: a shift by 4096 moves the pattern by 4096 % 23
    // = 2 letters. No byte is ever zero, so the data cannot pass for a hole.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>('a' + (e.offset + i) % 23);
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), e.offset), static_cast<ssize_t>(e.length));
  }
  // Extends the file past its last extent, which leaves a hole at the end. With an empty extent
  // list and no written zeros, the whole file is one hole.
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// st_blocks counts units of 512 bytes whatever the block size of the file system. The result is -1
// if the file cannot be examined.
off_t allocated(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_blocks * 512 : -1;
}

// True when fewer blocks are allocated than the size needs. The division rounds down, so a file of
// 100 bytes gives 100 / 512 = 0 and never counts as sparse.
bool is_sparse(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_blocks < st.st_size / 512;
}

// Bytes this process has passed through read-like calls so far.
uint64_t bytes_read_so_far() {
  std::string io = read_file("/proc/self/io");
  // The counter follows the 7 characters of the label. A missing label gives 0, which would
  // satisfy an upper limit on bytes read, so one test also checks a lower limit.
  size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : strtoull(io.c_str() + at + 7, nullptr, 10);
}

struct copy_outcome {
  bool ok = false;
  uint64_t bytes_read = 0;  // by the copy, as the kernel counts them
};

// Copies SRC into a new DST the way the regular-file copy does.
copy_outcome copy_contents(const std::string& src, const std::string& dst,
                           sparse_mode sparse, reflink_mode reflink) {
  copy_outcome outcome;
  int in = open(src.c_str(), O_RDONLY);
  // O_EXCL makes an existing destination an error, so callers that reuse a name must unlink the
  // earlier copy first.
  int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  struct stat in_st, out_st;
  if (in < 0 || out < 0 || fstat(in, &in_st) != 0 || fstat(out, &out_st) != 0) {
    ADD_FAILURE() << "cannot open " << src << " or " << dst;
    return outcome;
  }
  copy_options x;
  copy_options_init(&x);
  x.sparse_mode = sparse;
  x.reflink_mode = reflink;
  // The states are globals shared by successive copies; without the reset, a state the copy does
  // not set would still show the previous result.
  reset_transfer_states(&x);
  char* buffer = nullptr;
  // The snapshots enclose only the copy, but the first one's own read of /proc/self/io is counted
  // after its value was taken and so falls into the difference. Limits on bytes_read need a little
  // slack for that.
  uint64_t before = bytes_read_so_far();
  open_files files = {in, out, src.c_str(), dst.c_str(), &in_st, &out_st};
  outcome.ok = copy_file_contents(files, &x, &buffer);
  outcome.bytes_read = bytes_read_so_far() - before;
  // Released after success and failure alike; the pointer may still be null if the copy needed no
  // buffer, which free accepts.
  free(buffer);
  close(in);
  close(out);
  return outcome;
}

// The name labels failures and is also the key by which the transfer state test picks its source.
struct source_case {
  const char* name;
  off_t size;
  std::vector<extent> extents;
  bool zeros_written;
};

// Chosen for their edges: no data, data without holes, a size that is no multiple of a block,
// holes at the start, in the middle and at the end, and zeros that occupy real blocks. The extent
// at 2 MiB + 100 begins and ends inside a block.
const std::vector<source_case> sources = {
    {"empty", 0, {}, false},
    {"small", 100, {{0, 100}}, false},
    {"larger than the buffer", MiB + 4097, {{0, MiB + 4097}}, false},
    {"holes between and after data", 4 * MiB, {{0, 64 * KiB}, {MiB, 64 * KiB}, {2 * MiB + 100, 5000}}, false},
    {"one hole", MiB, {}, false},
    {"leading hole", 2 * MiB, {{MiB, MiB}}, false},
    {"written zero runs", MiB, {{0, 64 * KiB}, {MiB - 64 * KiB, 64 * KiB}}, true},
    {"written zeros at the end", 600 * KiB, {{0, 4096}}, true},
};

class DataMovement : public ::testing::Test {
 protected:
  temp_dir dir;
};

TEST_F(DataMovement, ContentAndHolesUnderEveryHolePolicy) {
  for (const source_case& c : sources) {
    for (sparse_mode mode : {SPARSE_NEVER, SPARSE_AUTO, SPARSE_ALWAYS}) {
      for (reflink_mode reflink : {REFLINK_NEVER, REFLINK_AUTO}) {
        SCOPED_TRACE(std::string(c.name) + ", sparse mode " + std::to_string(mode) +
                     ", reflink mode " + std::to_string(reflink));
        const std::string src = dir / "src", dst = dir / "dst";
        make_file(src, c.size, c.extents, c.zeros_written);
        // Measured rather than taken from the case, since the file system decides how much it
        // allocates.
        const bool sparse_source = is_sparse(src);
        ASSERT_TRUE(copy_contents(src, dst, mode, reflink).ok);
        EXPECT_TRUE(read_file(src) == read_file(dst)) << "contents differ";
        const off_t data = allocated(src);
        // Under SPARSE_AUTO a source without holes must stay fully allocated, even when it
        // contains written zeros; only SPARSE_ALWAYS may turn those into holes.
        if (mode == SPARSE_NEVER || (mode == SPARSE_AUTO && !sparse_source)) {
          EXPECT_GE(allocated(dst), c.size) << "the copy must have no holes";
        } else if (sparse_source) {
          // The margin allows for different block layouts. With 4 KiB blocks, the source with
          // three extents holds 64 + 64 + 8 = 136 KiB, so its copy may take 200 KiB, still far
          // below its size of 4 MiB.
          EXPECT_LE(allocated(dst), data + 64 * KiB) << "the source's holes must be kept";
        }
        if (mode == SPARSE_ALWAYS && c.zeros_written) {
          // For the 1 MiB source with 128 KiB of letters the limit is 512 KiB, so most of its 896
          // KiB of zeros must have been left unallocated.
          EXPECT_LT(allocated(dst), c.size / 2) << "zero runs must become holes";
        }
        unlink(src.c_str());
        unlink(dst.c_str());
      }
    }
  }
}

TEST_F(DataMovement, TransferStatesTellHowTheDataMoved) {
  // Offload counts as avoided when cloning is forbidden or zero detection is on. For the source
  // that is one hole it stays unknown, because there are no data for which to try or avoid it.
  struct state_case {
    const char* source;
    sparse_mode mode;
    reflink_mode reflink;
    transfer_state offload;
    sparse_scan scan;
  } cases[] = {
      {"small", SPARSE_AUTO, REFLINK_AUTO, transfer_state::used, sparse_scan::none},
      {"small", SPARSE_AUTO, REFLINK_NEVER, transfer_state::avoided, sparse_scan::none},
      {"small", SPARSE_ALWAYS, REFLINK_AUTO, transfer_state::avoided, sparse_scan::zero_runs},
      {"small", SPARSE_NEVER, REFLINK_AUTO, transfer_state::used, sparse_scan::none},
      {"holes between and after data", SPARSE_AUTO, REFLINK_AUTO, transfer_state::used,
       sparse_scan::extents},
      {"holes between and after data", SPARSE_NEVER, REFLINK_AUTO, transfer_state::used,
       sparse_scan::extents},
      {"holes between and after data", SPARSE_ALWAYS, REFLINK_AUTO, transfer_state::avoided,
       sparse_scan::extents_and_zero_runs},
      {"holes between and after data", SPARSE_AUTO, REFLINK_NEVER, transfer_state::avoided,
       sparse_scan::extents},
      {"one hole", SPARSE_AUTO, REFLINK_AUTO, transfer_state::unknown, sparse_scan::extents},
  };
  for (const state_case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + ", sparse mode " + std::to_string(c.mode) +
                 ", reflink mode " + std::to_string(c.reflink));
    // The source is rebuilt for each case; make_file truncates the old one, so only the
    // destination needs removing.
    for (const source_case& s : sources)
      if (s.name == std::string(c.source)) make_file(dir / "src", s.size, s.extents);
    ASSERT_TRUE(copy_contents(dir / "src", dir / "dst", c.mode, c.reflink).ok);
    EXPECT_EQ(offload_status, c.offload);
    EXPECT_EQ(sparse_scan_status, c.scan);
    // Copying the contents does not attempt a clone, so this state keeps the start value that the
    // reset gave it for the reflink mode.
    EXPECT_EQ(clone_status, c.reflink == REFLINK_NEVER ? transfer_state::not_attempted
                                                       : transfer_state::unknown);
    unlink((dir / "dst").c_str());
  }
}

// 1 MiB of data in 16 extents spread over 256 MiB: whatever the policy, only
// the data pass through a read; a full copy shows that the count works.
TEST_F(DataMovement, ExtentCopyNeverReadsAHole) {
  std::vector<extent> extents;
  // The extents start at 4096, 16 MiB + 4096 and so on up to 240 MiB + 4096, so there is a hole
  // before the first one too.
  for (int i = 0; i < 16; i++) extents.push_back({i * 16 * MiB + 4096, 64 * KiB});
  make_file(dir / "sparse", 256 * MiB, extents);
  ASSERT_TRUE(is_sparse(dir / "sparse"));
  for (sparse_mode mode : {SPARSE_NEVER, SPARSE_AUTO, SPARSE_ALWAYS}) {
    for (reflink_mode reflink : {REFLINK_NEVER, REFLINK_AUTO}) {
      SCOPED_TRACE("sparse mode " + std::to_string(mode) + ", reflink mode " + std::to_string(reflink));
      copy_outcome r = copy_contents(dir / "sparse", dir / "copy", mode, reflink);
      ASSERT_TRUE(r.ok);
      // The data make up exactly 1 MiB; the extra 8 KiB covers reads that are not part of the
      // copy, such as the counter's own.
      EXPECT_LE(r.bytes_read, static_cast<uint64_t>(MiB + 8 * KiB));
      struct stat st;
      ASSERT_EQ(stat((dir / "copy").c_str(), &st), 0);
      EXPECT_EQ(st.st_size, 256 * MiB);
      unlink((dir / "copy").c_str());
    }
  }
  make_file(dir / "full", MiB, {{0, MiB}});
  EXPECT_GE(copy_contents(dir / "full", dir / "copy", SPARSE_AUTO, REFLINK_NEVER).bytes_read,
            static_cast<uint64_t>(MiB));
}

// Files in /proc report size 0 yet deliver data, so the copy must read until end of file instead
// of trusting st_size. The check looks for known fields because a second read of the status could
// differ.
TEST_F(DataMovement, ProcFileWithSizeZeroIsReadToItsEnd) {
  ASSERT_TRUE(copy_contents("/proc/self/status", dir / "copy", SPARSE_AUTO, REFLINK_AUTO).ok);
  std::string copied = read_file(dir / "copy");
  EXPECT_EQ(copied.rfind("Name:", 0), 0u) << copied.substr(0, 40);
  EXPECT_NE(copied.find("\nPid:"), std::string::npos);
}

// copy_file_range made to fail for real: the errors that mean "not here"
// fall back to reads and writes; any other fails the copy with a message.
TEST_F(DataMovement, OffloadFailuresFallBackOrFail) {
  if (!syscall_filters_available()) GTEST_SKIP() << "seccomp filters are not available here";
  struct errno_case {
    int errnum;
    bool falls_back;
  } cases[] = {
      {EPERM, true},  {ENOENT, true}, {EBADF, true},   {EACCES, true},
      {EXDEV, true},  {EINVAL, true}, {ENOTTY, true},  {ETXTBSY, true},
      {ENOSYS, true}, {EOPNOTSUPP, true}, {EIO, false}, {ENOSPC, false},
  };
  make_file(dir / "src", 300 * KiB, {{0, 300 * KiB}});
  for (const errno_case& c : cases) {
    SCOPED_TRACE(strerror(c.errnum));
    const std::string err = dir / "stderr";
    int status = run_in_child([&] {
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 2) < 0) return 10;
      if (!fail_syscall(__NR_copy_file_range, c.errnum)) return 11;
      bool ok = copy_contents(dir / "src", dir / "dst", SPARSE_AUTO, REFLINK_AUTO).ok;
      if (offload_status != transfer_state::refused) return 12;
      return ok ? 0 : 1;
    });
    if (status == 11) GTEST_SKIP() << "a seccomp filter cannot be installed here";
    if (c.falls_back) {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(read_file(dir / "src") == read_file(dir / "dst"));
      EXPECT_EQ(read_file(err), "");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_NE(read_file(err).find("error copying '" + dir / "src" + "' to '" + dir / "dst" + "': " +
                                    strerror(c.errnum)),
                std::string::npos)
          << read_file(err);
    }
    unlink((dir / "dst").c_str());
  }
}

// Other system calls of the data path made to fail for real: each failure
// is reported with the file it concerns; space that cannot be released is
// no failure.
TEST_F(DataMovement, FailuresNameTheirFile) {
  if (!syscall_filters_available()) GTEST_SKIP() << "seccomp filters are not available here";
  struct failure_case {
    long syscall;
    int errnum;
    const char* source;  // "sparse", "hole" or "plain"
    sparse_mode mode;
    reflink_mode reflink;
    const char* message;  // null: the copy succeeds
  } cases[] = {
      {__NR_fallocate, EOPNOTSUPP, "sparse", SPARSE_ALWAYS, REFLINK_AUTO, nullptr},
      {__NR_fallocate, ENOSYS, "sparse", SPARSE_ALWAYS, REFLINK_AUTO, nullptr},
      {__NR_fallocate, EIO, "sparse", SPARSE_ALWAYS, REFLINK_AUTO, "error deallocating 'DST'"},
      {lseek_syscall, EIO, "sparse", SPARSE_AUTO, REFLINK_AUTO, "cannot lseek 'SRC'"},
      {__NR_read, EIO, "plain", SPARSE_AUTO, REFLINK_NEVER, "error reading 'SRC'"},
      {ftruncate_syscall, EIO, "hole", SPARSE_AUTO, REFLINK_AUTO, "failed to extend 'DST'"},
  };
  make_file(dir / "sparse", 4 * MiB, {{0, 4096}, {MiB, 4096}});
  make_file(dir / "hole", MiB, {});
  make_file(dir / "plain", 200 * KiB, {{0, 200 * KiB}});
  const std::string err = dir / "stderr", dst = dir / "dst";
  for (const failure_case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + ": system call " + std::to_string(c.syscall) + " " +
                 strerror(c.errnum));
    const std::string src = dir / c.source;
    int status = run_in_child([&] {
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 2) < 0) return 10;
      if (!fail_syscall(c.syscall, c.errnum)) return 11;
      return copy_contents(src, dst, c.mode, c.reflink).ok ? 0 : 1;
    });
    if (status == 11) GTEST_SKIP() << "a seccomp filter cannot be installed here";
    if (c.message == nullptr) {
      EXPECT_EQ(status, 0) << read_file(err);
      EXPECT_TRUE(read_file(src) == read_file(dst));
    } else {
      std::string expected = c.message;
      size_t at = expected.find("SRC");
      if (at != std::string::npos) expected.replace(at, 3, src);
      at = expected.find("DST");
      if (at != std::string::npos) expected.replace(at, 3, dst);
      EXPECT_EQ(status, 1);
      EXPECT_NE(read_file(err).find(expected + ": " + strerror(c.errnum)), std::string::npos)
          << read_file(err);
    }
    unlink(dst.c_str());
  }
}

// A full file system: the failure names the destination, by whichever way
// the data moved.
TEST(DataMovementDiskFull, FullFileSystemIsReported) {
  scratch_fs fs("tmpfs", "size=1m");
  if (!fs.mounted()) GTEST_SKIP() << fs.why_not();
  const std::string src = fs / "src", dst = fs / "dst";
  // Source and destination share 1 MiB. The source takes 700 KiB, leaving at most 324 KiB, so the
  // copy runs out of space partway.
  make_file(src, 700 * KiB, {{0, 700 * KiB}});
  for (reflink_mode reflink : {REFLINK_AUTO, REFLINK_NEVER}) {
    CaptureStderr();
    EXPECT_FALSE(copy_contents(src, dst, SPARSE_AUTO, reflink).ok);
    std::string err = GetCapturedStderr();
    // Offload moves data in a single call and its message names both files; the read and write
    // loop knows that the write failed and names only the destination.
    const std::string expected = reflink == REFLINK_AUTO
                                     ? "error copying '" + src + "' to '" + dst + "'"
                                     : "error writing '" + dst + "'";
    EXPECT_NE(err.find(expected + ": No space left on device"), std::string::npos) << err;
    // Also gives back the space of the partial copy, so the second mode starts with the same room
    // as the first.
    unlink(dst.c_str());
  }
}

// Offload is never tried on releases before 5.3. A process whose uname
// reports 2.6 runs this test again and copies by reads and writes.
TEST_F(DataMovement, OffloadNeverTriedOnOldKernels) {
  // The variable marks the child started below; without it the test would fork again instead of
  // copying.
  if (getenv("TESSALY_OLD_KERNEL_CHILD") != nullptr) {
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    ASSERT_EQ(strncmp(names.release, "2.6.", 4), 0) << names.release;
    make_file(dir / "src", 200 * KiB, {{0, 200 * KiB}});
    ASSERT_TRUE(copy_contents(dir / "src", dir / "dst", SPARSE_AUTO, REFLINK_AUTO).ok);
    EXPECT_EQ(offload_status, transfer_state::refused);
    EXPECT_EQ(sparse_scan_status, sparse_scan::none);
    EXPECT_TRUE(read_file(dir / "src") == read_file(dir / "dst"));
    return;
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The personality survives the exec, which starts the program afresh, so nothing remembered
    // earlier in this process carries over. Code 77 reports a refused personality and 78 a failed
    // exec.
    if (personality(static_cast<unsigned long>(PER_LINUX) | UNAME26) == -1) _exit(77);
    setenv("TESSALY_OLD_KERNEL_CHILD", "1", 1);
    execl("/proc/self/exe", "engine_tests",
          "--gtest_filter=DataMovement.OffloadNeverTriedOnOldKernels", nullptr);
    _exit(78);
  }
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the old-release personality is refused here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's test failed";
}

TEST(DataMovementSizes, IoSizeLcm) {
  constexpr uint64_t max = INT64_MAX;
  // A zero size is ignored, and two zeros give 8192, cut to the maximum. 131072 and 196608 give
  // 393216. When the multiple exceeds the maximum or overflows, the first size is used: 3 and 5
  // give 15, but 3 if the maximum is 10.
  struct lcm_case {
    uint64_t a, b, maximum, expected;
  } cases[] = {
      {0, 0, max, 8192},       {0, 0, 4096, 4096},         {0, 512, max, 512},
      {4096, 0, max, 4096},    {4096, 0, 1000, 1000},      {131072, 4096, max, 131072},
      {131072, 196608, max, 393216}, {3, 5, 10, 3},        {3, 5, 15, 15},
      {UINT64_C(1) << 40, (UINT64_C(1) << 40) + 1, UINT64_MAX, UINT64_C(1) << 40},
  };
  for (const lcm_case& c : cases)
    EXPECT_EQ(io_size_lcm(c.a, c.b, c.maximum), c.expected) << c.a << ", " << c.b << ", " << c.maximum;
}

TEST_F(DataMovement, WriteZeroBytesAndMakeHole) {
  int fd = open((dir / "f").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(write_zero_bytes(fd, 0));
  EXPECT_TRUE(write_zero_bytes(fd, 300000));  // more than one zero buffer
  // Without punching, this only moves the file offset forward. The byte written next makes the
  // hole real and sets the size to 300000 + 2097152 + 1 = 2397153.
  EXPECT_TRUE(make_hole(fd, "f", false, 2 * MiB));
  ASSERT_EQ(write(fd, "x", 1), 1);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 300000 + 2 * MiB + 1);
  std::string content = read_file(dir / "f");
  EXPECT_EQ(content, std::string(300000 + 2 * MiB, '\0') + "x");
  EXPECT_LT(allocated(dir / "f"), MiB);
  // Punching releases space that was written.
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  // Starting from offset 0, this covers the first 262144 of the 300000 written zeros. Fewer than
  // 95200 bytes may stay allocated, which leaves room for the remaining 37856 and the block of the
  // final byte.
  EXPECT_TRUE(make_hole(fd, "f", true, 256 * KiB));
  EXPECT_LT(allocated(dir / "f"), 300000 - 200 * KiB);
  close(fd);
  int ro = open((dir / "f").c_str(), O_RDONLY);
  // A descriptor opened only for reading makes the write fail, which must come back as false.
  EXPECT_FALSE(write_zero_bytes(ro, 10));
  close(ro);
}

// A source with one data extent longer than 4 GiB, between holes: the data
// are clones of one written mebibyte, with a few written markers, so the
// file costs little room and time where extents can be shared. False when
// the file system of DIR cannot share them.
constexpr off_t GiB = 1024 * MiB;
constexpr off_t long_data_start = MiB, long_data_length = 4 * GiB + MiB;
constexpr off_t long_source_size = 4 * GiB + 8 * MiB;
const off_t long_source_markers[] = {long_data_start, 2 * GiB, 4 * GiB - 4 * KiB,
                                     long_data_start + long_data_length - 8 * KiB};

bool make_long_extent_source(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::string block(static_cast<size_t>(MiB), '\0');
  for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>('a' + i % 23);
  bool shared = pwrite(fd, block.data(), block.size(), long_data_start) == MiB;
  for (off_t at = long_data_start + MiB; shared && at < long_data_start + long_data_length;
       at += MiB) {
    file_clone_range range = {fd, static_cast<uint64_t>(long_data_start), static_cast<uint64_t>(MiB),
                              static_cast<uint64_t>(at)};
    shared = ioctl(fd, FICLONERANGE, &range) == 0;
  }
  for (off_t at : long_source_markers) {
    std::string marker = "marker at " + std::to_string(at) + "\n";
    while (marker.size() < 8 * KiB) marker += marker;
    marker.resize(static_cast<size_t>(8 * KiB));
    shared = shared && pwrite(fd, marker.data(), marker.size(), at) == 8 * KiB;
  }
  shared = shared && ftruncate(fd, long_source_size) == 0;
  close(fd);
  if (!shared) unlink(path.c_str());
  return shared;
}

std::string bytes_at(const std::string& path, off_t offset, off_t length) {
  std::string bytes(static_cast<size_t>(length), '\0');
  int fd = open(path.c_str(), O_RDONLY);
  ssize_t n = fd < 0 ? -1 : pread(fd, bytes.data(), bytes.size(), offset);
  if (fd >= 0) close(fd);
  bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return bytes;
}

// The copy of a data extent past 4 GiB takes as many calls as it needs and
// ends only at the end of the extent: no request is cut to its low bits.
TEST(DataMovementLongExtent, CopiedWhole) {
  temp_dir dir;
  std::string src = dir / "src", dst = dir / "dst";
  std::unique_ptr<scratch_fs> fs;
  if (!make_long_extent_source(src)) {
    std::string why = "the temporary directory's file system shares no extents";
    for (const char* type : {"btrfs", "xfs"}) {
      if (geteuid() != 0) break;
      fs = std::make_unique<scratch_fs>(type);
      if (fs->mounted() && make_long_extent_source(*fs / "src")) break;
      why += "; " + (fs->mounted() ? std::string(type) + " shares none here" : fs->why_not());
      fs.reset();
    }
    if (fs == nullptr)
      GTEST_SKIP() << "a data extent past 4 GiB costs 8 GiB of room without shared extents: "
                   << why << (geteuid() != 0 ? "; only root mounts a file system that does" : "");
    src = *fs / "src";
    dst = *fs / "dst";
  }
  ASSERT_TRUE(is_sparse(src));
  for (sparse_mode mode : {SPARSE_AUTO, SPARSE_NEVER}) {
    SCOPED_TRACE("sparse mode " + std::to_string(mode));
    unlink(dst.c_str());
    ASSERT_TRUE(copy_contents(src, dst, mode, REFLINK_AUTO).ok);
    EXPECT_EQ(offload_status, transfer_state::used);
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, long_source_size);
    for (off_t at : long_source_markers)
      EXPECT_TRUE(bytes_at(src, at, 8 * KiB) == bytes_at(dst, at, 8 * KiB)) << "at " << at;
    const off_t data_end = long_data_start + long_data_length;
    EXPECT_TRUE(bytes_at(src, data_end - MiB, MiB) == bytes_at(dst, data_end - MiB, MiB));
    EXPECT_EQ(bytes_at(dst, data_end, 64 * KiB), std::string(static_cast<size_t>(64 * KiB), '\0'));
    EXPECT_EQ(bytes_at(dst, 0, 64 * KiB), std::string(static_cast<size_t>(64 * KiB), '\0'));
  }
  unlink(dst.c_str());
}

// The same copies on the file systems this machine can mount: holes kept
// where the source has them, and the debug states of a plain copy.
class DataMovementOn : public ::testing::TestWithParam<const char*> {};

// Runs once for each file system type, and a type that cannot be mounted skips only its own run.
// Both files lie on the same mount, where offload is expected to work.
TEST_P(DataMovementOn, HolesAndStates) {
  scratch_fs fs(GetParam());
  if (!fs.mounted()) GTEST_SKIP() << fs.why_not();
  make_file(fs / "sparse", 8 * MiB, {{0, 4096}, {4 * MiB, 64 * KiB}});
  ASSERT_TRUE(copy_contents(fs / "sparse", fs / "copy", SPARSE_AUTO, REFLINK_AUTO).ok);
  EXPECT_TRUE(read_file(fs / "sparse") == read_file(fs / "copy"));
  EXPECT_LE(allocated(fs / "copy"), allocated(fs / "sparse") + 64 * KiB);
  EXPECT_EQ(sparse_scan_status, sparse_scan::extents);
  make_file(fs / "plain", MiB, {{0, MiB}});
  ASSERT_TRUE(copy_contents(fs / "plain", fs / "plain-copy", SPARSE_AUTO, REFLINK_AUTO).ok);
  EXPECT_TRUE(read_file(fs / "plain") == read_file(fs / "plain-copy"));
  EXPECT_EQ(offload_status, transfer_state::used);
  EXPECT_EQ(sparse_scan_status, sparse_scan::none);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, DataMovementOn,
                         ::testing::Values("tmpfs", "ext4", "btrfs", "xfs"));

}  // namespace
