// An install ended by a signal in the middle of its copy: the destination's
// name shows the old file, no temporary file is left, and running the same
// install again afterwards keeps the old content.
#include <fcntl.h>
#include <gtest/gtest.h>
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
  // A killed run cannot remove a temporary name; it has none only where
  // files can be made without one.
  const bool name_may_stay = c.signal == SIGKILL && !unnamed_files_work(work.path());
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
  if (name_may_stay)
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
