// Several installs of one destination at once: every run succeeds, nothing
// that stood at the destination is lost, and a reader of the name only
// ever sees one whole file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "concurrent_runs.h"
#include "directory_entries.h"
#include "install_cli_support.h"

namespace {

constexpr size_t content_size = 256 * 1024;

struct race_case {
  const char* name;
  std::vector<std::string> options;
  int processes;
  bool existing;  // the destination stands there before each round
  bool numbered;  // --backup=numbered: every replaced content is kept
  mode_t mode;    // of each new file
};

void PrintTo(const race_case& c, std::ostream* os) { *os << c.name; }

class InstallSafetyConcurrency : public testing::TestWithParam<race_case> {};

TEST_P(InstallSafetyConcurrency, EveryRunSucceedsAndNothingIsLost) {
  const race_case& c = GetParam();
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
    std::vector<std::unique_ptr<started_program>> runs;
    for (int i = 0; i < c.processes; i++) {
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {sources / ("src" + std::to_string(i)), dst});
      runs.push_back(std::make_unique<started_program>("install", args));
    }
    for (auto& run : runs) {
      run_result r = run->finish();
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

}  // namespace
