// An install ended by a signal in the middle of its copy: the destination's
// name shows the old file, no temporary file is left, and running the same
// install again afterwards keeps the old content. Ended while its strip
// program runs, by any signal that would end it, install first stops that
// program, which then never writes to the destination.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "concurrent_runs.h"
#include "directory_entries.h"
#include "install_cli_support.h"

namespace {

constexpr size_t new_size = 4 << 20;

struct interrupt_case {
  int signal;
  size_t fed;  // bytes of the source given before the signal; all: its end too
  bool backup;
};

void PrintTo(const interrupt_case& c, std::ostream* os) {
  *os << strsignal(c.signal) << " after " << c.fed << " bytes" << (c.backup ? " with -b" : "");
}

// Whether a file made without a name can be made in DIR.
bool unnamed_files_work(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

class InstallSafetyInterrupt : public testing::TestWithParam<interrupt_case> {};

TEST_P(InstallSafetyInterrupt, TheOldFileStaysAndNothingIsLeft) {
  const interrupt_case& c = GetParam();
  temp_dir sources, work;
  // A killed run cannot remove a temporary name. It has none while it
  // copies where files can be made without one; putting the whole file over
  // the old one takes one for a moment everywhere.
  const bool unnamed = unnamed_files_work(work.path());
  const bool name_may_stay = c.signal == SIGKILL && (!unnamed || c.fed == new_size);
  const std::string fifo = sources / "fifo", dst = work / "dst";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string old_content = "old content\n";
  const std::string new_content = numbered_content(1, new_size);
  sources.write("new", new_content);
  work.write("dst", old_content);

  std::vector<std::string> args;
  if (c.backup) args.push_back("-b");
  args.insert(args.end(), {"-m", "644", fifo, dst});
  run_result r;
  {
    started_program run("install", args);
    fifo_feeder feeder(fifo);
    ASSERT_TRUE(feeder.wait_opened(run)) << run.finish().err;
    ASSERT_TRUE(feeder.feed(new_content.substr(0, c.fed)));
    // With the whole source given, the signal comes at some moment of
    // putting the file in place, or after the end.
    if (c.fed == new_size) feeder.close_end();
    ASSERT_EQ(kill(run.pid(), c.signal), 0);
    r = run.finish();
  }
  const bool completed = read_file(dst) == new_content;
  if (c.fed < new_size || !completed) {
    EXPECT_EQ(r.signal, c.signal) << "status " << r.status << ": " << r.err;
  } else {
    EXPECT_TRUE(r.status == 0 || r.signal == c.signal) << r.status << ": " << r.err;
  }

  std::vector<std::string> entries = directory_entries(work.path());
  if (name_may_stay)
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const std::string& e) { return e.rfind("Ty", 0) == 0; }),
                  entries.end());
  EXPECT_TRUE(entries == std::vector<std::string>{"dst"} ||
              (c.backup && entries == std::vector<std::string>{"dst", "dst~"}))
      << "left behind: " << testing::PrintToString(entries);
  if (completed) {
    // Done before the signal took effect: the old file is the backup.
    std::string backup = exists(dst + "~") ? read_file(dst + "~") : "";
    EXPECT_EQ(backup, c.backup ? old_content : "");
  } else {
    for (const std::string& e : entries)
      EXPECT_TRUE(read_file(work / e) == old_content) << e << " holds part of the new file";
  }

  if (c.backup && !completed) {
    // The same install again: the backup is the old file, not a partial one.
    run_result again = run_install({"-b", "-m", "644", sources / "new", dst});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(read_file(dst) == new_content);
    std::string backup = exists(dst + "~") ? read_file(dst + "~") : "";
    EXPECT_TRUE(backup == old_content) << "the old content is lost: the backup has "
                                       << backup.size() << " bytes";
  }
  if (c.signal == SIGKILL && !unnamed)
    GTEST_SKIP() << "files cannot be made without a name here: whether a killed run leaves "
                    "its temporary name was not checked";
}

std::vector<interrupt_case> interrupt_cases() {
  std::vector<interrupt_case> cases;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL})
    for (size_t fed : {size_t{0}, size_t{1} << 20, size_t{3} << 20, new_size})
      for (bool backup : {false, true}) cases.push_back({sig, fed, backup});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InstallSafetyInterrupt, testing::ValuesIn(interrupt_cases()),
    [](const testing::TestParamInfo<interrupt_case>& info) {
      std::string name = sigabbrev_np(info.param.signal);
      std::string moment = info.param.fed == new_size ? "the_end"
                                                      : std::to_string(info.param.fed >> 10) + "KiB";
      return name + "_after_" + moment + (info.param.backup ? "_backup" : "");
    });

}  // namespace

namespace {

// A strip program that says on the FIFO "started" that it runs, waits until
// a line comes through the FIFO "go", writes over its file and says so on
// "started" again.
class InstallSafetyStripInterrupt : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    strip = slow_strip("");
    tools.write("src", "new content\n");
  }

  // The strip program, running the shell commands FIRST before it says it
  // has started.
  std::string slow_strip(const std::string& first) {
    std::string path = tools.write(
        "slow-strip-" + std::to_string(++programs),
        "#!/bin/sh\n" + first + "\necho started > '" + started + "'\nread line < '" + go +
            "'\nprintf 'STRIPPED\\n' > \"$1\"\necho done > '" + started + "'\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  // The next line from "started", or "" when RUN ended first.
  std::string next_line(const started_program& run) {
    int fd = open(started.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "";
    std::string line;
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {run.end_fd(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) break;
      char c;
      ssize_t n = read(fd, &c, 1);
      if (n == 1 && c == '\n') break;
      if (n == 1) line += c;
      if (n <= 0 && (fds[1].revents & POLLIN) != 0) break;
    }
    close(fd);
    return line;
  }

  // Whether the strip program still waits on "go"; if so, lets it finish.
  bool strip_still_runs() {
    int fd = open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    EXPECT_EQ(write(fd, "go\n", 3), 3);
    close(fd);
    // Its last line comes once it has written its file.
    fd = open(started.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[16];
    while (fd >= 0 && read(fd, buffer, sizeof buffer) > 0) {
    }
    if (fd >= 0) close(fd);
    return true;
  }

  temp_dir tools, work;
  const std::string started = tools / "started", go = tools / "go";
  std::string strip;
  int programs = 0;
};

std::string signal_name(int sig) {
  if (sig == SIGRTMIN) return "RTMIN";
  if (sig == SIGRTMAX) return "RTMAX";
  return sigabbrev_np(sig);
}

TEST_F(InstallSafetyStripInterrupt, TheStripProgramIsStoppedAndTheOldFileComesBack) {
  struct row {
    int signal;
    bool to_group;  // as the terminal sends it: install and the strip program
  };
  std::vector<row> rows = {{SIGINT, true}, {SIGQUIT, true}};
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX})
    rows.push_back({sig, false});
  const std::string old_content = "old content\n", dst = work / "dst";
  for (const row& r : rows) {
    for (bool backup : {false, true}) {
      SCOPED_TRACE("SIG" + signal_name(r.signal) + (r.to_group ? " to the process group" : "") +
                   (backup ? " with -b" : ""));
      work.write("dst", old_content);
      ASSERT_EQ(chmod(dst.c_str(), 0640), 0);
      std::vector<std::string> args = {"-s", "--strip-program=" + strip, "-m", "755"};
      if (backup) args.push_back("-b");
      args.insert(args.end(), {tools / "src", dst});
      run_result result;
      run_options as_a_job;
      as_a_job.own_group = true;
      {
        started_program run("install", args, as_a_job);
        ASSERT_EQ(next_line(run), "started") << run.finish().err;
        ASSERT_EQ(kill(r.to_group ? -run.pid() : run.pid(), r.signal), 0);
        result = run.finish();
        EXPECT_FALSE(strip_still_runs()) << "the strip program outlived install";
      }
      EXPECT_EQ(result.signal, r.signal) << "status " << result.status << ": " << result.err;
      EXPECT_EQ(result.err.find("install:"), std::string::npos) << result.err;
      EXPECT_EQ(directory_entries(work.path()), std::vector<std::string>{"dst"});
      EXPECT_EQ(read_file(dst), old_content);
      EXPECT_EQ(mode_of(dst), 0640u);
    }
  }
}

TEST_F(InstallSafetyStripInterrupt, AnEmptyDirectoryTheStripProgramMadeGivesWay) {
  std::string strip = slow_strip("rm -f -- \"$1\"; mkdir -- \"$1\"");
  const std::string dst = work / "dst";
  for (bool old_file : {false, true}) {
    SCOPED_TRACE(old_file ? "over an old file" : "a new destination");
    if (old_file) work.write("dst", "old content\n");
    run_result result;
    {
      started_program run("install", {"-s", "--strip-program=" + strip, tools / "src", dst});
      ASSERT_EQ(next_line(run), "started") << run.finish().err;
      ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
      result = run.finish();
    }
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    if (old_file) {
      EXPECT_EQ(directory_entries(work.path()), std::vector<std::string>{"dst"});
      EXPECT_EQ(read_file(dst), "old content\n");
    } else {
      EXPECT_EQ(directory_entries(work.path()), std::vector<std::string>{});
    }
  }
}

// Signals the caller ignored stay ignored: the strip program sends two to
// install, and the run goes on and succeeds.
TEST_F(InstallSafetyStripInterrupt, SignalsTheCallerIgnoredAreIgnored) {
  const std::string dst = work / "dst";
  work.write("dst", "old content\n");
  std::string signalling = slow_strip("kill -TERM $PPID; kill -USR1 $PPID");
  run_options ignoring;
  ignoring.prepare = [] {
    return signal(SIGTERM, SIG_IGN) != SIG_ERR && signal(SIGUSR1, SIG_IGN) != SIG_ERR;
  };
  started_program run("install", {"-s", "--strip-program=" + signalling, tools / "src", dst},
                      ignoring);
  ASSERT_EQ(next_line(run), "started") << run.finish().err;
  // Nothing stops the strip program, which opens "go" next: opening it
  // without blocking could come first and leave the program waiting.
  int done = open(started.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int go_fd = open(go.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(go_fd, 0) << strerror(errno);
  EXPECT_EQ(write(go_fd, "go\n", 3), 3);
  close(go_fd);
  run_result result = run.finish();
  if (done >= 0) close(done);
  EXPECT_EQ(result.status, 0) << "signal " << result.signal << ": " << result.err;
  EXPECT_EQ(read_file(dst), "STRIPPED\n");
  EXPECT_EQ(directory_entries(work.path()), std::vector<std::string>{"dst"});
}

}  // namespace
