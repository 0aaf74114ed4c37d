// Root installing into a directory that another user owns, while that user
// keeps replacing the names install works with by symbolic links to a file
// of root's: that file never changes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "install_cli_support.h"

namespace {

// A child running as uid 65534 that, until stopped, replaces in DIR every
// other name (temporary names, backups) with a link to VICTIM, and the
// destination "dst", whenever it exists, by turns with a link to VICTIM and
// with a file of its own holding CONTENT at mode 0755 (which install -C
// -o 65534 -m 755 would accept as it is).
class swapper {
 public:
  swapper(const std::string& dir, const std::string& victim, const std::string& content) {
    int stop_pipe[2];
    if (pipe2(stop_pipe, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(stop_pipe[1]);
      become_nobody();
      _exit(run(dir, victim, content, stop_pipe[0]));
    }
    close(stop_pipe[0]);
    stop_fd_ = stop_pipe[1];
  }
  ~swapper() { stop(); }

  // Ends the child: 1 when it made a replacement, 0 when it never did.
  int stop() {
    if (pid_ <= 0) return swapped_;
    close(stop_fd_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    swapped_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return swapped_;
  }

 private:
  static int run(const std::string& dir, const std::string& victim, const std::string& content,
                 int stop_fd) {
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return 0;
    bool swapped = false;
    long serial = 0;
    // Bounded: the test stops it long before.
    for (long i = 0; i < 50000000; i++) {
      if (i % 32 == 0) {
        pollfd stop = {stop_fd, POLLIN, 0};
        if (poll(&stop, 1, 0) != 0) break;
      }
      std::string spare = ".s" + std::to_string(serial++);
      struct stat st;
      if (fstatat(dir_fd, "dst", &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
          int fd = openat(dir_fd, spare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
          if (fd >= 0) {
            bool ok = write(fd, content.data(), content.size()) == ssize_t(content.size());
            ok = fchmod(fd, 0755) == 0 && ok;
            close(fd);
            if (ok) swapped |= renameat(dir_fd, spare.c_str(), dir_fd, "dst") == 0;
          }
        } else if (symlinkat(victim.c_str(), dir_fd, spare.c_str()) == 0) {
          swapped |= renameat(dir_fd, spare.c_str(), dir_fd, "dst") == 0;
        }
        unlinkat(dir_fd, spare.c_str(), 0);
      }
      // Temporary names and backups.
      int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR* d = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
      while (const dirent* e = d != nullptr ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.' || strcmp(e->d_name, "dst") == 0 || e->d_type == DT_LNK) continue;
        std::string link = ".l" + std::to_string(serial++);
        if (symlinkat(victim.c_str(), dir_fd, link.c_str()) == 0) {
          swapped |= renameat(dir_fd, link.c_str(), dir_fd, e->d_name) == 0;
          unlinkat(dir_fd, link.c_str(), 0);
        }
      }
      if (d != nullptr) closedir(d);
    }
    return swapped ? 1 : 0;
  }

  pid_t pid_ = -1;
  int stop_fd_ = -1;
  int swapped_ = 0;
};

TEST(InstallSafetyLinks, ASwappedNameNeverLeadsToAnotherFile) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root: the danger is root installing where another user can write";
  temp_dir base;
  const std::string victim_content = "root's own file\n";
  const std::string victim = base.write("victim", victim_content);
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  const std::string content = "new content\n";
  const std::string src = base.write("src", content);
  const std::string strip = base.write("strip", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod(strip.c_str(), 0755), 0);
  const std::string stage = base / "stage";
  ASSERT_EQ(mkdir(stage.c_str(), 0755), 0);
  ASSERT_EQ(chown(stage.c_str(), 65534, 65534), 0);
  const std::string dst = stage + "/dst";

  const std::vector<std::vector<std::string>> commands = {
      {"-m", "4755"},
      {"-o", "65534"},
      {"-C", "-o", "65534", "-m", "755"},
      {"-b", "-m", "4755"},
      {"--backup=numbered", "-o", "65534", "-m", "4755"},
      {"-s", "--strip-program=" + strip, "-m", "4755"},
  };
  swapper other_user(stage, victim, content);
  for (int round = 0; round < 40; round++) {
    for (const auto& options : commands) {
      // Every other round the destination is new.
      if (round % 2 == 1) unlink(dst.c_str());
      std::vector<std::string> args = options;
      args.insert(args.end(), {src, dst});
      run_result r = run_install(args);
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.signal << ": " << r.err;
      struct stat st = status_of(victim);
      ASSERT_TRUE(st.st_mode == (S_IFREG | 0600) && st.st_uid == 0 && st.st_gid == 0 &&
                  read_file(victim) == victim_content)
          << "install " << show_install_args(args) << " in round " << round
          << " changed root's file: mode " << std::oct << (st.st_mode & 07777) << std::dec
          << ", owner " << st.st_uid << ":" << st.st_gid;
    }
  }
  EXPECT_EQ(other_user.stop(), 1) << "the other user never replaced a name";
}

}  // namespace
