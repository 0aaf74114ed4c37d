// Several installs of one destination at once: every run succeeds, nothing
// that stood at the destination is lost, and a reader of the name only
// ever sees one whole file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

constexpr size_t content_size = 256 * 1024;

struct race_case {
  const char* name;
  std::vector<std::string> options;
  int processes;
  bool existing;  // the destination stands there before each round
  bool numbered;  // --backup=numbered: every replaced content is kept
  mode_t mode;    // of each new file
  bool no_exchange = false;  // renames cannot exchange two names
};

void PrintTo(const race_case& c, std::ostream* os) { *os << c.name; }

class InstallSafetyConcurrency : public testing::TestWithParam<race_case> {};

TEST_P(InstallSafetyConcurrency, EveryRunSucceedsAndNothingIsLost) {
  const race_case& c = GetParam();
  if (c.no_exchange && !syscall_filters_available())
    GTEST_SKIP() << "seccomp filters are not available here";
  const std::string old_content = numbered_content(1000, content_size);
  const mode_t old_mode = 0640;
  temp_dir sources;
  std::set<std::string> whole;  // what a reader may see
  std::vector<std::string> contents;
  for (int i = 0; i < c.processes; i++) {
    contents.push_back(numbered_content(i, content_size));
    sources.write("src" + std::to_string(i), contents.back());
    whole.insert(contents.back());
  }
  if (c.existing) whole.insert(old_content);

  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    temp_dir work;
    const std::string dst = work / "dst";
    if (c.existing) {
      work.write("dst", old_content);
      ASSERT_EQ(chmod(dst.c_str(), old_mode), 0);
    }
    content_reader reader(dst, whole, {old_mode, c.mode}, !c.existing);
    run_options o;
    if (c.no_exchange) o.prepare = refuse_exchanging_renames;
    std::vector<std::unique_ptr<started_program>> runs;
    for (int i = 0; i < c.processes; i++) {
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {sources / ("src" + std::to_string(i)), dst});
      runs.push_back(std::make_unique<started_program>("install", args, o));
    }
    for (auto& run : runs) {
      run_result r = run->finish();
      if (r.status == 125) GTEST_SKIP() << "seccomp filters are not available here";
      EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(reader.stop(), "") << "after " << reader.reads() << " whole reads";

    ASSERT_EQ(whole.count(read_file(dst)), 1u) << "the destination is not one whole file";
    std::vector<std::string> entries = directory_entries(work.path());
    if (!c.numbered) {
      EXPECT_EQ(entries, std::vector<std::string>{"dst"});
      continue;
    }
    // Every content that stood at the name is at it or in one backup.
    std::multiset<std::string> kept;
    for (const std::string& e : entries) {
      EXPECT_TRUE(e == "dst" || (e.rfind("dst.~", 0) == 0 && e.back() == '~')) << e;
      kept.insert(read_file(work / e));
    }
    std::multiset<std::string> expected(contents.begin(), contents.end());
    if (c.existing) expected.insert(old_content);
    EXPECT_TRUE(kept == expected) << kept.size() << " files kept of " << expected.size()
                                  << " contents";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, InstallSafetyConcurrency,
    testing::Values(
        race_case{"numbered_backups", {"--backup=numbered", "-m", "644"}, 16, true, true, 0644},
        race_case{"numbered_backups_without_exchange", {"--backup=numbered", "-m", "644"}, 16,
                  true, true, 0644, true},
        race_case{"numbered_new_name", {"--backup=numbered", "-m", "644"}, 16, false, true, 0644},
        race_case{"numbered_new_name_without_exchange", {"--backup=numbered", "-m", "644"}, 16,
                  false, true, 0644, true},
        race_case{"new_name", {}, 32, false, false, 0755},
        race_case{"plain_replace", {"-m", "644"}, 16, true, false, 0644}),
    [](const testing::TestParamInfo<race_case>& info) { return std::string(info.param.name); });

// A run waiting for its source's data while another replaces the
// destination: the other run's file is not lost when the first goes on.
TEST(InstallSafetyFifoSource, AnInstallMeanwhileIsNotLost) {
  temp_dir work;
  const std::string fifo = work / "fifo", dst = work / "dst";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  work.write("dst", "old\n");
  work.write("b", "from b\n");

  started_program a("install", {"--backup=numbered", fifo, dst});
  fifo_feeder feeder(fifo);
  ASSERT_TRUE(feeder.wait_opened(a)) << a.finish().err;
  run_options in_work;
  in_work.cwd = work.path();
  run_result b = run_install({"b", "dst"}, in_work);
  EXPECT_EQ(b.status, 0) << b.err;
  ASSERT_TRUE(feeder.feed("from a\n"));
  feeder.close_end();
  run_result ra = a.finish();

  // B's file is at the name or in a backup; the old file went by B's
  // plain replacement.
  std::multiset<std::string> kept;
  for (const std::string& e : directory_entries(work.path()))
    if (e != "fifo" && e != "b") kept.insert(read_file(work / e));
  EXPECT_EQ(kept.count("from b\n"), 1u) << "the file installed meanwhile is lost";
  if (ra.status == 0) {
    EXPECT_EQ(read_file(dst), "from a\n");
  } else {
    EXPECT_EQ(ra.status, 1) << ra.err;
    EXPECT_EQ(read_file(dst), "from b\n") << "the failed run replaced the other run's file";
  }
}

// A run waiting for its source's data while another installs the same new
// name: with backups, the other run's file is backed up when the first is
// placed (and the verbose line names that backup); without, the last
// placed wins.
TEST(InstallSafetyFifoSource, ANameThatAppearsMeanwhileIsBackedUp) {
  struct row {
    std::vector<std::string> options;
    const char* backup;  // the name B's file ends under; null: replaced
  } rows[] = {{{"--backup=numbered"}, "dst.~1~"}, {{"-b"}, "dst~"}, {{}, nullptr}};
  for (const row& r : rows) {
    SCOPED_TRACE(show_install_args(r.options));
    temp_dir work;
    const std::string fifo = work / "fifo", dst = work / "d/dst";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir((work / "d").c_str(), 0755), 0);
    work.write("b", "from b\n");

    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-v", fifo, dst});
    run_options a_options;
    a_options.stdout_path = work / "a.out";
    started_program a("install", args, a_options);
    fifo_feeder feeder(fifo);
    ASSERT_TRUE(feeder.wait_opened(a)) << a.finish().err;
    args = r.options;
    args.insert(args.end(), {work / "b", dst});
    run_result b = run_install(args);
    EXPECT_EQ(b.status, 0) << b.err;
    ASSERT_TRUE(feeder.feed("from a\n"));
    feeder.close_end();
    run_result ra = a.finish();
    EXPECT_EQ(ra.status, 0) << ra.err;

    std::vector<std::string> expected = {"dst"};
    if (r.backup != nullptr) expected.push_back(r.backup);
    EXPECT_EQ(directory_entries(work / "d"), expected);
    EXPECT_EQ(read_file(dst), "from a\n");
    std::string line = "'" + fifo + "' -> '" + dst + "'";
    if (r.backup != nullptr) {
      EXPECT_EQ(read_file(work / ("d/" + std::string(r.backup))), "from b\n");
      line += " (backup: '" + (work / ("d/" + std::string(r.backup))) + "')";
    }
    EXPECT_EQ(read_file(work / "a.out"), line + "\n");
  }
}

// Where renames cannot exchange, runs of one directory take turns: a run
// ready to put its file in place waits a moment while another holds the
// turn (here the test, which meanwhile backs up the old file and puts its
// own there, as another run would), and then backs up what it finds. The name never
// stands empty, nothing is lost, and no temporary name is left.
TEST(InstallSafetyNoExchange, RunsTakeTurnsAndWhatStandsThereIsBackedUp) {
  if (!syscall_filters_available()) GTEST_SKIP() << "seccomp filters are not available here";
  struct row {
    const char* option;
    const char* moved_to;  // where the test's own turn puts the old file
    std::vector<std::pair<std::string, std::string>> kept;  // name, content
  } rows[] = {
      {"--backup=numbered",
       "dst.~1~",
       {{"dst", "new\n"}, {"dst.~1~", "old\n"}, {"dst.~2~", "planted\n"}}},
      // A simple backup replaces the one before it, as in two runs one
      // after the other.
      {"-b", "dst~", {{"dst", "new\n"}, {"dst~", "planted\n"}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.option);
    temp_dir work;
    const std::string fifo = work / "fifo", dst = work / "dst";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    work.write("dst", "old\n");
    const std::string planted = work.write("planted", "planted\n");
    int turn = open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(turn, 0);
    ASSERT_EQ(flock(turn, LOCK_EX), 0);

    run_options o;
    o.prepare = refuse_exchanging_renames;
    started_program a("install", {r.option, fifo, dst}, o);
    {
      fifo_feeder feeder(fifo);
      if (!feeder.wait_opened(a)) {
        close(turn);
        run_result ra = a.finish();
        if (ra.status == 125) GTEST_SKIP() << "seccomp filters are not available here";
        FAIL() << ra.err;
      }
      ASSERT_TRUE(feeder.feed("new\n"));
      feeder.close_end();
    }
    int waited = wait_sleeping(a);
    if (waited < 0) {
      close(turn);
      a.finish();
      GTEST_SKIP() << "this process cannot see which system call another one waits in";
    }
    EXPECT_EQ(waited, 1) << "the run did not wait for its turn";
    EXPECT_EQ(read_file(dst), "old\n");
    ASSERT_EQ(rename(dst.c_str(), (work / r.moved_to).c_str()), 0);
    ASSERT_EQ(rename(planted.c_str(), dst.c_str()), 0);
    close(turn);
    run_result ra = a.finish();
    EXPECT_EQ(ra.status, 0) << ra.err;

    std::vector<std::string> expected_entries = {"fifo"};
    for (const auto& [name, content] : r.kept) {
      expected_entries.push_back(name);
      EXPECT_EQ(read_file(work / name), content) << name;
    }
    std::sort(expected_entries.begin(), expected_entries.end());
    EXPECT_EQ(directory_entries(work.path()), expected_entries);
  }
}

}  // namespace
