// Every call install makes while replacing or making a file, made to fail
// in turn: the run ends with status 0 or 1, says why it failed, leaves the
// destination as it was (the old content, or nothing), and leaves no
// temporary name and no open descriptor behind.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "directory_entries.h"
#include "fault_injection.h"
#include "install_cli_support.h"

namespace {

// The error each function fails with: a plain failure, never one of the
// errors that make the engine take another road.
int failure_for(const std::string& function) {
  static const std::map<std::string, int> errors = {
      {"write", ENOSPC}, {"copy_file_range", ENOSPC}, {"fallocate", ENOSPC},
      {"open", EACCES},  {"openat", EACCES},          {"fchmod", EPERM},
      {"fchmodat", EPERM}, {"fchown", EPERM},         {"fchownat", EPERM},
  };
  auto found = errors.find(function);
  return found != errors.end() ? found->second : EIO;
}

struct scenario {
  const char* name;
  std::vector<std::string> args;
  const char* backup;  // where a run that succeeds keeps the old content, or null
  bool existing = true;  // a destination is replaced
};

void PrintTo(const scenario& s, std::ostream* os) { *os << show_install_args(s.args); }

class InstallEngineFaults : public testing::TestWithParam<scenario> {
 protected:
  // A fresh directory with the source "new" (larger than one buffer) and
  // the destination "dest" to be replaced.
  void prepare() {
    work = std::make_unique<temp_dir>();
    new_content.assign(300000, '\0');
    for (size_t i = 0; i < new_content.size(); i++) new_content[i] = static_cast<char>('a' + i % 23);
    work->write("new", new_content);
    if (GetParam().existing) work->write("dest", old_content);
  }
  fault_run run(const fault& f) {
    run_options options;
    options.cwd = work->path();
    return run_with_fault(built_program("install"), GetParam().args, f, options);
  }

  std::unique_ptr<temp_dir> work;
  std::string new_content;
  const std::string old_content = "old content\n";
};

}  // namespace

TEST_P(InstallEngineFaults, EveryCallFailingInTurn) {
  const scenario& s = GetParam();
  prepare();
  fault_run counted = run({});
  ASSERT_TRUE(counted.reported) << "the fault injector did not report: " << counted.result.err;
  ASSERT_EQ(counted.result.status, 0) << counted.result.err;
  ASSERT_EQ(read_file(work->path() + "/dest"), new_content);
  EXPECT_EQ(counted.open_fds, std::vector<std::string>{});

  int failures_seen = 0;
  for (const auto& [function, count] : counted.calls) {
    for (long n = 1; n <= count; n++) {
      SCOPED_TRACE(function + " call " + std::to_string(n) + " of " + std::to_string(count));
      prepare();
      fault_run r = run(fault(function, n, failure_for(function)));
      const std::string dir = work->path();
      ASSERT_TRUE(r.reported) << "killed by signal " << r.result.signal << ": " << r.result.err;
      EXPECT_TRUE(r.result.status == 0 || r.result.status == 1) << r.result.status;
      EXPECT_EQ(r.open_fds, std::vector<std::string>{});
      EXPECT_EQ(read_file(dir + "/new"), new_content);

      const bool placed = exists(dir + "/dest");
      const std::string dest = placed ? read_file(dir + "/dest") : "";
      const bool has_backup = s.backup != nullptr && exists(dir + "/" + s.backup);
      std::vector<std::string> expected_entries = {"new"};
      if (placed) expected_entries.insert(expected_entries.begin(), "dest");
      if (has_backup) expected_entries.insert(expected_entries.begin() + 1, s.backup);
      EXPECT_EQ(directory_entries(dir), expected_entries) << "a temporary name is left behind";

      if (r.result.status == 0) {
        // A tolerated failure: everything is as after a plain run.
        EXPECT_EQ(dest, new_content);
        EXPECT_EQ(mode_of(dir + "/dest"), 0644u);
        EXPECT_EQ(has_backup, s.backup != nullptr && s.existing);
        if (has_backup) {
          EXPECT_EQ(read_file(dir + "/" + s.backup), old_content);
        }
        continue;
      }
      failures_seen++;
      EXPECT_EQ(r.result.err.rfind("install: ", 0), 0u) << "no diagnostic: " << r.result.err;
      // A failed run leaves the destination as it was: the old content, or
      // nothing where there was nothing.
      if (s.existing) {
        EXPECT_EQ(dest, old_content) << "the old content is lost: " << r.result.err;
      } else {
        EXPECT_FALSE(placed) << "a failed copy is under the name: " << r.result.err;
      }
      EXPECT_FALSE(has_backup);
    }
  }
  EXPECT_GT(failures_seen, 5);  // the faults did reach the program
}

INSTANTIATE_TEST_SUITE_P(
    Replacing, InstallEngineFaults,
    testing::Values(scenario{"backup", {"-b", "-m", "644", "new", "dest"}, "dest~"},
                    scenario{"numbered", {"--backup=numbered", "-m", "644", "new", "dest"},
                             "dest.~1~"},
                    scenario{"plain", {"-m", "644", "new", "dest"}, nullptr},
                    scenario{"strip", {"-s", "--strip-program=true", "-m", "644", "new", "dest"},
                             nullptr},
                    scenario{"strip_backup",
                             {"-b", "-s", "--strip-program=true", "-m", "644", "new", "dest"},
                             "dest~"},
                    scenario{"new", {"-m", "644", "new", "dest"}, nullptr, false},
                    scenario{"new_numbered", {"--backup=numbered", "-m", "644", "new", "dest"},
                             "dest.~1~", false}),
    [](const testing::TestParamInfo<scenario>& info) { return std::string(info.param.name); });
