// Runs of install that meet at one destination: a run that fails, is
// interrupted or is refused a step takes back only what it put there, so a
// file another run finished stays at the name or in a backup; no run waits
// for a lock that anyone else can hold for as long as they like; and a
// backup name that already names the old file is simply its backup.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "concurrent_runs.h"
#include "directory_entries.h"
#include "fault_injection.h"
#include "install_cli_support.h"
#include "syscall_filter.h"

namespace {

const std::string old_content = "old\n";

// A strip program that waits at the FIFO GATE until the test lets it go
// (closes its end), then ends with STATUS.
std::string gated_strip(const temp_dir& tools, const std::string& name, const std::string& gate,
                        int status) {
  if (mkfifo(gate.c_str(), 0600) != 0 && errno != EEXIST) return "";
  std::string path = tools.write(name, "#!/bin/sh\nread line < '" + gate + "'\nexit " +
                                           std::to_string(status) + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Opens GATE for writing once RUN's strip program waits at it: a descriptor
// to close to let it go, or -1 when RUN ended first.
int open_gate(const std::string& gate, const started_program& run) {
  for (;;) {
    int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO) return -1;
    pollfd ended = {run.end_fd(), POLLIN, 0};
    if (poll(&ended, 1, 1) > 0) return -1;
  }
}

// The contents of the files in DIR, by name.
std::map<std::string, std::string> contents_of(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& e : directory_entries(dir)) files[e] = read_file(dir + "/" + e);
  return files;
}

std::string shown(const std::map<std::string, std::string>& files) {
  std::string s;
  for (const auto& [name, content] : files) s += name + "=" + content.substr(0, 12) + " ";
  return s;
}

// From now on, renames that must not replace anything are refused, as a
// directory refuses a backup.
bool refuse_backup_renames() {
  return fail_syscall_with_bits(SYS_renameat2, EACCES, 4, RENAME_NOREPLACE, RENAME_NOREPLACE);
}

// Whether files in DIR take extended attributes of the user namespace,
// which a run replacing a file another run is finishing marks it with.
bool user_xattrs_in(const std::string& dir) {
  const std::string probe = dir + "/xattr-probe";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = fsetxattr(fd, "user.probe", "", 0, 0) == 0;
  close(fd);
  unlink(probe.c_str());
  return ok;
}

enum class failure { strip_fails, sigterm, backup_refused, none };

const std::vector<std::string> numbered = {"--backup=numbered"};

struct other_run_row {
  const char* name;
  std::vector<std::string> options;  // A's
  failure how;
  bool fresh = false;      // no old file: d/x is new
  bool b_backs_up = true;  // B asks for numbered backups
  bool b_strips = false;   // ... and strips its copy (its strip program does nothing)
};

// A strips its copy of "from a" into d/x slowly; meanwhile B installs
// "from b" there and finishes, with numbered backups or with none. Then A
// fails (its strip program fails, it gets SIGTERM, or its backup is
// refused) or its strip succeeds. B's file stays at the name, with B's
// mode, and A's in the backup B made of it (without backups B replaced
// it); A's old file (where there was one) goes where A's backup choice
// sends it, or stays under the name A's message gives.
void check_meeting_runs(const std::vector<other_run_row>& rows) {
  for (const other_run_row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir tools, work;
    const std::string d = work / "d";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    if (!r.fresh) work.write("d/x", old_content);
    const std::string a_src = tools.write("a", "from a\n"), b_src = tools.write("b", "from b\n");
    const std::string gate = tools / "gate";
    std::string strip =
        gated_strip(tools, "strip", gate, r.how == failure::strip_fails ? 1 : 0);
    ASSERT_FALSE(strip.empty());

    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-s", "--strip-program=" + strip, a_src, d + "/x"});
    run_options o;
    if (r.how == failure::backup_refused) o.prepare = refuse_backup_renames;
    started_program a("install", args, o);
    int gate_fd = open_gate(gate, a);
    if (gate_fd < 0) {
      run_result ra = a.finish();
      if (ra.status == 125) GTEST_SKIP() << "seccomp filters are not available here";
      FAIL() << "the strip program never ran: " << ra.err;
    }
    std::vector<std::string> b_args = {b_src, d + "/x"};
    if (r.b_backs_up) b_args.insert(b_args.begin(), numbered.begin(), numbered.end());
    if (r.b_strips) {
      const std::string b_strip = tools.write("b-strip", "#!/bin/sh\nexit 0\n");
      chmod(b_strip.c_str(), 0755);
      b_args.insert(b_args.begin(), {"-s", "--strip-program=" + b_strip});
    }
    run_result b = run_install(b_args);
    EXPECT_EQ(b.status, 0) << b.err;
    if (r.how == failure::sigterm) {
      ASSERT_EQ(kill(a.pid(), SIGTERM), 0);
    }
    close(gate_fd);
    run_result ra = a.finish();
    if (r.how == failure::sigterm)
      EXPECT_EQ(ra.signal, SIGTERM) << ra.status << ": " << ra.err;
    else
      EXPECT_EQ(ra.status, r.how == failure::none ? 0 : 1) << ra.err;

    std::map<std::string, std::string> expected = {{"x", "from b\n"}};
    if (r.b_backs_up) expected["x.~1~"] = "from a\n";
    if (r.how == failure::backup_refused) {
      // The old file waits under the temporary name the message gives.
      const std::string kept = "the old file is kept as '" + d + "/";
      size_t at = ra.err.find(kept);
      ASSERT_NE(at, std::string::npos) << ra.err;
      expected[ra.err.substr(at + kept.size(), 8)] = old_content;
    } else if (r.options == numbered && !r.fresh) {
      expected[r.b_backs_up ? "x.~2~" : "x.~1~"] = old_content;
    }
    std::map<std::string, std::string> files = contents_of(d);
    EXPECT_EQ(files, expected) << shown(files);
    struct stat st;
    if (lstat((d + "/x").c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 07777, 0755u) << "B's file keeps B's mode";
    }
  }
}

TEST(InstallSafetyOtherRuns, AFailedRunKeepsTheFileAnotherRunFinished) {
  check_meeting_runs({
      {"strip fails", {}, failure::strip_fails},
      {"strip fails, a new name", {}, failure::strip_fails, true},
      {"SIGTERM, a new name", {}, failure::sigterm, true},
      {"strip fails, numbered backups", numbered, failure::strip_fails},
      {"SIGTERM", {}, failure::sigterm},
      {"SIGTERM, numbered backups", numbered, failure::sigterm},
      {"backup refused", numbered, failure::backup_refused},
  });
}

// B without backups replaces the file A's strip program works on (or
// removes it once its own strip is done), as the strip program itself
// might: B marks it first, and A leaves B's file alone.
TEST(InstallSafetyOtherRuns, AFailedRunKeepsTheFileARunWithoutBackupsFinished) {
  temp_dir probe;
  if (!user_xattrs_in(probe.path()))
    GTEST_SKIP() << "files in " << probe.path()
                 << " take no user extended attributes: nothing tells another run's file from "
                    "the strip program's";
  check_meeting_runs({
      {"strip fails", {}, failure::strip_fails, false, false},
      {"SIGTERM", {}, failure::sigterm, false, false},
      {"strip fails, a new name", {}, failure::strip_fails, true, false},
      {"SIGTERM, a new name", {}, failure::sigterm, true, false},
      {"strip succeeds", {"-m", "600"}, failure::none, false, false},
      {"strip succeeds, a new name", {"-m", "600"}, failure::none, true, false},
      {"strip fails, A with numbered backups", numbered, failure::strip_fails, false, false},
      {"SIGTERM, A with numbered backups", numbered, failure::sigterm, false, false},
      {"strip fails, B strips", {}, failure::strip_fails, false, false, true},
      {"SIGTERM, a new name, B strips", {}, failure::sigterm, true, false, true},
  });
}

struct race_case {
  const char* name;
  bool no_exchange;
};

void PrintTo(const race_case& c, std::ostream* os) { *os << c.name; }

class InstallSafetyStripRace : public testing::TestWithParam<race_case> {};

// Sixteen runs with numbered backups strip their copies at one name at the
// same time, and half of their strip programs fail: every file of a run
// that succeeded, and the old file, is at the name or in one backup, and no
// temporary name is left.
TEST_P(InstallSafetyStripRace, HalfTheStripsFailAndNothingFinishedIsLost) {
  const race_case& c = GetParam();
  constexpr int runs_count = 16;
  temp_dir tools;
  std::vector<std::string> contents;
  for (int i = 0; i < runs_count; i++) {
    contents.push_back(numbered_content(i, 64 * 1024));
    tools.write("src" + std::to_string(i), contents.back());
  }
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    temp_dir work;
    const std::string dst = work / "dst";
    const std::string old = numbered_content(1000, 64 * 1024);
    work.write("dst", old);
    run_options o;
    if (c.no_exchange) o.prepare = refuse_exchanging_renames;
    std::vector<std::unique_ptr<started_program>> runs;
    std::vector<std::string> gates;
    for (int i = 0; i < runs_count; i++) {
      const std::string n = std::to_string(round) + "-" + std::to_string(i);
      gates.push_back(tools / ("gate" + n));
      std::string strip = gated_strip(tools, "strip" + n, gates.back(), i % 2);
      ASSERT_FALSE(strip.empty());
      runs.push_back(std::make_unique<started_program>(
          "install", std::vector<std::string>{"-s", "--strip-program=" + strip,
                                              "--backup=numbered", tools / ("src" + std::to_string(i)), dst},
          o));
    }
    // All strip programs run at once before any ends.
    std::vector<int> gate_fds;
    for (int i = 0; i < runs_count; i++) gate_fds.push_back(open_gate(gates[i], *runs[i]));
    for (int fd : gate_fds)
      if (fd >= 0) close(fd);
    std::multiset<std::string> expected = {old};
    for (int i = 0; i < runs_count; i++) {
      run_result r = runs[i]->finish();
      if (r.status == 125) GTEST_SKIP() << "seccomp filters are not available here";
      EXPECT_GE(gate_fds[i], 0) << "run " << i << " ended before its strip program ran: " << r.err;
      EXPECT_EQ(r.status, i % 2) << "run " << i << ": " << r.err;
      if (r.status == 0) expected.insert(contents[i]);
    }
    std::multiset<std::string> finished;
    for (const std::string& e : directory_entries(work.path())) {
      EXPECT_TRUE(e == "dst" || (e.rfind("dst.~", 0) == 0 && e.back() == '~')) << e;
      std::string content = read_file(work / e);
      if (expected.count(content) != 0) finished.insert(content);
    }
    EXPECT_TRUE(finished == expected) << finished.size() << " of " << expected.size()
                                      << " finished files kept";
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, InstallSafetyStripRace,
                         testing::Values(race_case{"exchange", false},
                                         race_case{"without_exchange", true}),
                         [](const testing::TestParamInfo<race_case>& info) {
                           return std::string(info.param.name);
                         });

// A child that holds a shared advisory lock on DIR (as uid 65534 when the
// test runs as root: anyone who can read the directory can take one) until
// released.
class lock_holder {
 public:
  explicit lock_holder(const std::string& dir) {
    int ready[2], stop[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(stop[1]);
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                             setresuid(65534, 65534, 65534) != 0))
        _exit(1);
      int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || flock(fd, LOCK_SH) != 0) _exit(1);
      char c = 'y';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      ssize_t ignored = read(stop[0], &c, 1);
      (void)ignored;
      _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    stop_fd_ = stop[1];
    char c;
    held_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~lock_holder() { release(); }
  bool held() const { return held_; }
  void release() {
    if (stop_fd_ >= 0) close(stop_fd_);
    stop_fd_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;
  bool held_ = false;
};

bool ended(const started_program& run, int timeout_ms) {
  pollfd end = {run.end_fd(), POLLIN, 0};
  return poll(&end, 1, timeout_ms) > 0;
}

// The system call RUN is in (from /proc), or -1; -2 where this process may
// not see it.
long current_syscall(const started_program& run) {
  FILE* f = fopen(("/proc/" + std::to_string(run.pid()) + "/syscall").c_str(), "re");
  if (f == nullptr) return errno == ENOENT && ended(run, 0) ? -1 : -2;
  long number = -1;
  if (fscanf(f, "%ld", &number) != 1) number = -1;
  fclose(f);
  return number;
}

// Whether SIGNAL is both blocked and pending in RUN.
bool holds_pending(const started_program& run, int signal) {
  FILE* f = fopen(("/proc/" + std::to_string(run.pid()) + "/status").c_str(), "re");
  if (f == nullptr) return false;
  char line[256];
  unsigned long long blocked = 0, pending = 0, shared = 0;
  while (fgets(line, sizeof line, f) != nullptr) {
    sscanf(line, "SigBlk: %llx", &blocked);
    sscanf(line, "SigPnd: %llx", &pending);
    sscanf(line, "ShdPnd: %llx", &shared);
  }
  fclose(f);
  unsigned long long bit = 1ull << (signal - 1);
  return (blocked & bit) && ((pending | shared) & bit);
}

class InstallSafetyForeignLock : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    src = tools.write("src", "new\n");
    strip = tools.write("strip", "#!/bin/sh\nexit 0\n");
    chmod(strip.c_str(), 0755);
  }
  std::vector<std::string> args(const std::vector<std::string>& options) {
    std::vector<std::string> a;
    for (const std::string& option : options) {
      a.push_back(option);
      if (option == "-s") a.push_back("--strip-program=" + strip);
    }
    a.insert(a.end(), {src, d + "/dst"});
    return a;
  }
  // The directory holds the old file alone again.
  void start_over() {
    for (const std::string& e : directory_entries(d)) unlink((d + "/" + e).c_str());
    work.write("d/dst", old_content);
  }
  temp_dir work, tools;
  const std::string d = work / "d";
  std::string src, strip;
};

// Where renames cannot exchange, runs in one directory take turns through
// its lock; a lock that someone else holds only delays a run a moment.
TEST_F(InstallSafetyForeignLock, ALockHeldByAnyoneDoesNotStopTheRun) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-b"}, std::vector<std::string>{"-s", "-b"}}) {
    SCOPED_TRACE(show_install_args(options));
    start_over();
    lock_holder holder(d);
    ASSERT_TRUE(holder.held());
    run_options o;
    o.prepare = refuse_exchanging_renames;
    started_program a("install", args(options), o);
    if (wait_blocked_on_lock(a)) {
      ADD_FAILURE() << "the run waits for a lock another user holds";
      holder.release();
    }
    run_result r = a.finish();
    if (r.status == 125) GTEST_SKIP() << "seccomp filters are not available here";
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> files = contents_of(d);
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"dst", "new\n"}, {"dst~", old_content}}))
        << shown(files);
  }
}

// A run waiting for its turn takes SIGINT as at any other moment: it ends
// by it at once, leaving the old file and nothing else.
TEST_F(InstallSafetyForeignLock, AnInterruptWhileWaitingForTheTurnEndsTheRun) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-b"}, std::vector<std::string>{"-s", "-b"}}) {
    SCOPED_TRACE(show_install_args(options));
    bool seen_waiting = false;
    for (int attempt = 0; attempt < 20 && !seen_waiting; attempt++) {
      start_over();
      lock_holder holder(d);
      ASSERT_TRUE(holder.held());
      run_options o;
      o.prepare = refuse_exchanging_renames;
      started_program a("install", args(options), o);
      // Waiting: asleep between tries, or blocked on the lock.
      for (;;) {
        long call = current_syscall(a);
        if (call == -2) {
          holder.release();
          a.finish();
          GTEST_SKIP() << "this process cannot see which system call another one waits in";
        }
        if (call == SYS_clock_nanosleep || call == SYS_nanosleep || call == SYS_flock) {
          seen_waiting = true;
          break;
        }
        if (ended(a, 0)) break;
      }
      if (!seen_waiting) {
        run_result r = a.finish();
        if (r.status == 125) GTEST_SKIP() << "seccomp filters are not available here";
        continue;  // it got through before it was seen waiting
      }
      ASSERT_EQ(kill(a.pid(), SIGINT), 0);
      while (!ended(a, 1)) {
        if (holds_pending(a, SIGINT)) {
          ADD_FAILURE() << "the run waits with SIGINT held";
          holder.release();
          break;
        }
      }
      run_result r = a.finish();
      EXPECT_EQ(r.signal, SIGINT) << r.status << ": " << r.err;
      std::map<std::string, std::string> files = contents_of(d);
      EXPECT_EQ(files, (std::map<std::string, std::string>{{"dst", old_content}})) << shown(files);
    }
    EXPECT_TRUE(seen_waiting) << "the run was never seen waiting for its turn";
  }
}

// A backup name that already is a link of the old file: the old file is
// the backup, and no other name of it is left.
TEST(InstallSafetyOtherRuns, ABackupNameThatNamesTheOldFileAlready) {
  temp_dir tools;
  const std::string src = tools.write("src", "new\n");
  const std::string strip = tools.write("strip", "#!/bin/sh\nexit 0\n");
  chmod(strip.c_str(), 0755);
  for (bool no_exchange : {false, true}) {
    for (bool stripped : {false, true}) {
      SCOPED_TRACE(std::string(no_exchange ? "without exchange" : "with exchange") +
                   (stripped ? ", -s" : ""));
      temp_dir work;
      const std::string dst = work / "dst";
      work.write("dst", old_content);
      ASSERT_EQ(link(dst.c_str(), (dst + "~").c_str()), 0);
      std::vector<std::string> args = {"-b"};
      if (stripped) args.insert(args.end(), {"-s", "--strip-program=" + strip});
      args.insert(args.end(), {src, dst});
      run_options o;
      if (no_exchange) o.prepare = refuse_exchanging_renames;
      run_result r = run_install(args, o);
      if (r.status == 125) GTEST_SKIP() << "seccomp filters are not available here";
      EXPECT_EQ(r.status, 0) << r.err;
      std::map<std::string, std::string> files = contents_of(work.path());
      EXPECT_EQ(files, (std::map<std::string, std::string>{{"dst", "new\n"}, {"dst~", old_content}}))
          << shown(files);
    }
  }
}

// A run whose new file cannot be closed once it has a name that was free
// takes that name back only from its own file: a file another run put there
// meanwhile stays.
TEST(InstallSafetyOtherRuns, AFailedCloseKeepsTheFileAnotherRunPutThere) {
  temp_dir tools, work;
  const std::string src = tools.write("src", "new\n");
  const std::string other = work.write("other", "other\n");
  const std::string dst = work / "dst";
  // The second close is the new file's (the first the source's); just
  // before it, another run's file takes the name.
  fault_run f = run_with_fault(built_program("install"), {src, dst},
                               fault("close", 2, EIO, "", "rename:" + other + ":" + dst));
  ASSERT_TRUE(f.injected) << f.result.err;
  EXPECT_EQ(f.result.status, 1);
  EXPECT_EQ(f.result.err, install_error("failed to close '" + dst + "': Input/output error"));
  std::map<std::string, std::string> files = contents_of(work.path());
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"dst", "other\n"}})) << shown(files);
}

}  // namespace
