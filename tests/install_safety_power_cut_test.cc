// Installing across a power cut, simulated on a loop image of ext4: right
// after install returns, an fsync of an unrelated file commits the
// journal, the file system is shut down without writing the rest of its
// log, and it is unmounted and mounted again. By default a destination
// that was replaced shows the old file or the complete new one, on every
// road, as after writing a new file and renaming it over the old one;
// with --fsync every file install made is there whole, in every trial.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/types.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "install_cli_support.h"
#include "test_mounts.h"

namespace {

// The shutdown request of ext4 (and XFS), and its flag for dropping what
// the log has not written yet.
constexpr unsigned long shutdown_request = _IOR('X', 125, __u32);
constexpr __u32 without_log_flush = 2;

constexpr int trials = 3;

// What PATH holds; *PRESENT says whether it could be read.
std::string content_of(const std::string& path, bool* present) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  *present = fd >= 0;
  char buffer[65536];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  if (fd >= 0) close(fd);
  return text;
}

// Why this machine cannot run the test, or "".
std::string why_no_power_cut() {
  if (geteuid() != 0) return "needs root to mount a loop image and shut its file system down";
  if (access("/dev/loop-control", F_OK) != 0) return "needs a loop device (/dev/loop-control)";
  if (run_tool({"mkfs.ext4", "-V"}) != 0) return "needs mkfs.ext4 (package e2fsprogs)";
  if (run_tool({"losetup", "--version"}) != 0) return "needs losetup (package mount)";
  return "";
}

// An ext4 image with default options, mounted through a loop device, that
// can lose power. Each mount has a loop device of its own: a file system
// that lost power is never mounted again through the device it had, which
// a mount namespace made meanwhile by another process may still hold.
// Unmounted and detached when it goes.
class power_cut_image {
 public:
  power_cut_image() : image_(base_ / "image"), mnt_(base_ / "mnt") {
    if (mkdir(mnt_.c_str(), 0755) != 0) {
      failure_ = std::string("cannot make the mount point: ") + strerror(errno);
    } else if (run_tool({"truncate", "-s", "64M", image_}) != 0) {
      failure_ = "cannot make the image file";
    } else if (run_tool({"mkfs.ext4", "-q", "-F", image_}) != 0) {
      failure_ = "mkfs.ext4 failed";
    } else {
      mount();
    }
  }
  ~power_cut_image() { unmount(); }
  power_cut_image(const power_cut_image&) = delete;
  power_cut_image& operator=(const power_cut_image&) = delete;

  // Empty when the image is mounted; else what went wrong.
  const std::string& failure() const { return failure_; }
  std::string operator/(const std::string& name) const { return mnt_ + "/" + name; }

  // Everything so far on disk, as before the run under test.
  bool settle() {
    int fd = open(mnt_.c_str(), O_RDONLY | O_DIRECTORY);
    bool ok = fd >= 0 && syncfs(fd) == 0;
    if (fd >= 0) close(fd);
    return ok;
  }

  // The journal is committed, and then the power goes: what the log had
  // not written is lost. Mounted again afterwards.
  void cut() {
    std::string unrelated = mnt_ + "/.unrelated";
    int fd = open(unrelated.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, "x", 1) != 1 || fsync(fd) != 0) {
      failure_ = std::string("cannot commit the journal: ") + strerror(errno);
    } else {
      __u32 flags = without_log_flush;
      if (ioctl(fd, shutdown_request, &flags) != 0)
        failure_ = std::string("the shutdown request failed: ") + strerror(errno);
    }
    if (fd >= 0) close(fd);
    unmount();
    if (failure_.empty()) mount();
    // The file synced before the cut tells that the image came back.
    bool present;
    if (failure_.empty() && content_of(unrelated, &present) != "x")
      failure_ = "the image came back without the file synced before the cut";
  }

 private:
  void mount() {
    std::string device;
    if (run_tool({"losetup", "--find", "--show", image_}, &device) != 0 || device.empty()) {
      failure_ = "cannot attach the image to a loop device";
      return;
    }
    device_ = device.substr(0, device.find('\n'));
    if (run_tool({"mount", "-t", "ext4", device_, mnt_}) != 0)
      failure_ = "cannot mount the ext4 image through " + device_;
    else
      mounted_ = true;
  }
  void unmount() {
    // A lazy unmount at least leaves the temporary directory free to go;
    // a device still held is detached once it is let go.
    if (mounted_ && umount(mnt_.c_str()) != 0) umount2(mnt_.c_str(), MNT_DETACH);
    mounted_ = false;
    if (!device_.empty()) run_tool({"losetup", "-d", device_});
    device_.clear();
  }

  temp_dir base_;
  std::string image_;
  std::string mnt_;
  std::string failure_;
  std::string device_;  // the loop device, while attached
  bool mounted_ = false;
};

// Content larger than what a file system keeps in its inode.
std::string content(char seed) {
  std::string s(100000, '\0');
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>(seed + i % 61);
  return s;
}

struct cut_case {
  const char* name;                // also the directory of the case in the image
  std::vector<std::string> args;   // before the source and the destination
  std::string dest;                // relative to the case's directory
  bool existing;                   // an old file stands at DEST
  std::vector<std::string> keeps;  // names that must hold the old file afterwards
};

class InstallSafetyPowerCut : public testing::Test {
 protected:
  void SetUp() override {
    std::string why = why_no_power_cut();
    if (!why.empty()) GTEST_SKIP() << why;
    image = std::make_unique<power_cut_image>();
    ASSERT_EQ(image->failure(), "");
    source = sources.write("source", new_content);
  }

  // Each trial: the old files, on disk; every case's run; the cut.
  void run_trials(const std::vector<cut_case>& cases, bool old_allowed) {
    for (int trial = 1; trial <= trials; trial++) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      for (const cut_case& c : cases) {
        std::string dir = *image / (c.name + std::to_string(trial));
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
        if (c.existing) write_file(dir + "/" + c.dest, old_content);
      }
      ASSERT_TRUE(image->settle());
      for (const cut_case& c : cases) {
        std::string dir = *image / (c.name + std::to_string(trial));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {source, dir + "/" + c.dest});
        run_result r = run_install(args);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
      }
      image->cut();
      ASSERT_EQ(image->failure(), "");
      for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = *image / (c.name + std::to_string(trial));
        bool present;
        std::string now = content_of(dir + "/" + c.dest, &present);
        bool whole = now == new_content || (old_allowed && now == old_content);
        EXPECT_TRUE(present) << "the destination is gone";
        EXPECT_TRUE(whole) << "the destination holds " << now.size()
                           << " bytes, not the complete new file"
                           << (old_allowed ? " nor the old one" : "");
        for (const std::string& kept : c.keeps)
          EXPECT_TRUE(content_of(dir + "/" + kept, &present) == old_content)
              << kept << " lost the old file";
      }
    }
  }

  static void write_file(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  temp_dir sources;
  std::string source;
  std::unique_ptr<power_cut_image> image;
  const std::string old_content = content('A');
  const std::string new_content = content('a');
};

// The roads that exchange the new file with the old one, beside the plain
// replacement whose rename the file system itself takes care of.
TEST_F(InstallSafetyPowerCut, EveryRoadOverAnExistingFileIsAsSafeAsARename) {
  run_trials({{"plain", {"-m", "644"}, "dest", true, {}},
              {"compare", {"-C", "-m", "644"}, "dest", true, {}},
              {"backup", {"-b", "-m", "644"}, "dest", true, {"dest~"}},
              {"numbered", {"--backup=numbered", "-m", "644"}, "dest", true, {"dest.~1~"}},
              {"strip", {"-s", "--strip-program=true", "-m", "644"}, "dest", true, {}},
              {"strip_backup", {"-b", "-s", "--strip-program=true"}, "dest", true, {"dest~"}}},
             true);
}

// With --fsync nothing is left to the file system's care: new files, files
// in directories the run made, and directories made by -d are all there.
TEST_F(InstallSafetyPowerCut, FsyncKeepsEveryFileItMade) {
  run_trials({{"new_file", {"--fsync"}, "dest", false, {}},
              {"replaced", {"--fsync", "-m", "644"}, "dest", true, {}},
              {"backup", {"--fsync", "-b"}, "dest", true, {"dest~"}},
              {"leading_dirs", {"--fsync", "-D"}, "a/b/dest", false, {}},
              {"strip", {"--fsync", "-s", "--strip-program=true"}, "dest", false, {}}},
             false);
  for (int trial = 1; trial <= trials; trial++) {
    std::string dir = *image / ("made" + std::to_string(trial));
    run_result r = run_install({"--fsync", "-d", dir + "/p/q", dir + "/p/r"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_install(
        {"--fsync", "-D", "-t", dir + "/t/u", source, sources.write("second", new_content)});
    ASSERT_EQ(r.status, 0) << r.err;
    image->cut();
    ASSERT_EQ(image->failure(), "");
    EXPECT_TRUE(is_directory(dir + "/p/q"));
    EXPECT_TRUE(is_directory(dir + "/p/r"));
    bool present;
    EXPECT_TRUE(content_of(dir + "/t/u/source", &present) == new_content);
    EXPECT_TRUE(content_of(dir + "/t/u/second", &present) == new_content);
  }
}

}  // namespace
