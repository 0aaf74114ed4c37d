// install puts each file in place whole: an interruption during strip
// leaves the destination as it was, the strip program starts with the
// caller's signal dispositions, and -C gives owner and mode to the very
// file it compared.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "directory_entries.h"
#include "fault_injection.h"
#include "install_cli_support.h"
#include "syscall_filter.h"

namespace {

class InstallPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("src", "contents\n");
    options.cwd = dir.path();
  }

  // A strip program made of BODY.
  std::string strip_program(const std::string& body) {
    std::string path = dir.write("strip.sh", "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  temp_dir dir;
  run_options options;
};

}  // namespace

TEST_F(InstallPlacement, SignalDuringStripLeavesTheDestinationAsItWas) {
  // The strip program signals install while the new file stands under the
  // destination's name and the old one waits beside it.
  std::string strip = strip_program("kill -TERM $PPID");
  struct row {
    std::vector<std::string> options;
    bool existing;
  } rows[] = {{{}, true}, {{"-b"}, true}, {{}, false}, {{"--backup=numbered"}, false}};
  for (const row& r : rows) {
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-s", "--strip-program=" + strip, "-m", "644", "src", "dest"});
    SCOPED_TRACE(show_install_args(args) + (r.existing ? " over an old file" : ""));
    unlink((dir / "dest").c_str());
    if (r.existing) dir.write("dest", "old\n");
    run_result result = run_install(args, options);
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    std::vector<std::string> expected = {"src", "strip.sh"};
    if (r.existing) expected.insert(expected.begin(), "dest");
    EXPECT_EQ(directory_entries(dir.path()), expected);
    if (r.existing) {
      EXPECT_EQ(read_file(dir / "dest"), "old\n");
    }
  }
}

TEST_F(InstallPlacement, StripWhereRenamesCannotExchange) {
  if (!syscall_filters_available()) GTEST_SKIP() << "seccomp filters are not available here";
  // The old file waits under its backup name (or a temporary one) while
  // the strip program works, and comes back when it fails.
  struct row {
    const char* option;
    const char* backup;  // null: no backup kept
  } rows[] = {{"--backup=numbered", "dest.~1~"}, {"-b", "dest~"}, {"-m644", nullptr}};
  for (bool strip_fails : {true, false}) {
    std::string strip = strip_program(strip_fails ? "exit 1" : "exit 0");
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.option) + (strip_fails ? ", strip fails" : ""));
      for (const std::string& e : directory_entries(dir.path()))
        if (e.rfind("dest", 0) == 0) unlink((dir / e).c_str());
      dir.write("dest", "old\n");
      run_options o = options;
      o.prepare = refuse_exchanging_renames;
      run_result result = run_install({r.option, "-s", "--strip-program=" + strip, "src", "dest"}, o);
      if (result.status == 125) GTEST_SKIP() << "seccomp filters are not available here";
      EXPECT_EQ(result.status, strip_fails ? 1 : 0) << result.err;
      std::vector<std::string> expected = {"dest", "src", "strip.sh"};
      if (!strip_fails && r.backup != nullptr) expected.insert(expected.begin() + 1, r.backup);
      EXPECT_EQ(directory_entries(dir.path()), expected);
      EXPECT_EQ(read_file(dir / "dest"), strip_fails ? "old\n" : "contents\n");
      if (!strip_fails && r.backup != nullptr) {
        EXPECT_EQ(read_file(dir / r.backup), "old\n");
      }
    }
  }
}

TEST_F(InstallPlacement, StripStartsWithTheCallersSignalDispositions) {
  // The blocked and ignored signals, as masks, of a program started there.
  auto masks_to = [&](const std::string& file) {
    return "sed -n 's/^Sig\\(Blk\\|Ign\\):[[:space:]]*//p' /proc/self/status > '" +
           (dir / file) + "'";
  };
  std::string strip = strip_program("exec " + masks_to("strip_masks"));
  for (bool caller_ignores : {false, true}) {
    SCOPED_TRACE(caller_ignores ? "INT ignored by the caller" : "INT not ignored");
    std::string trap = caller_ignores ? "trap '' INT; " : "";
    run_result r = run_program(
        "/bin/sh",
        {"-c", trap + masks_to("caller_masks") + "; exec \"$0\" \"$@\"",
         built_program("install"), "-s", "--strip-program=" + strip, "src", "dest"},
        options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string masks = read_file(dir / "strip_masks");
    EXPECT_EQ(masks, read_file(dir / "caller_masks"));
    size_t newline = masks.find('\n');
    ASSERT_NE(newline, std::string::npos) << masks;
    unsigned long long ignored = std::stoull(masks.substr(newline + 1), nullptr, 16);
    EXPECT_EQ((ignored >> (SIGINT - 1)) & 1, caller_ignores ? 1u : 0u);
  }
}

TEST_F(InstallPlacement, CompareChangesTheFileItCompared) {
  // Identical content, mode and owner: no copy, only owner and mode again.
  struct row {
    const char* when;  // the call just before which the destination is swapped
    long nth;
    bool copied;       // the swapped-in file was noticed and replaced by a copy
  } rows[] = {
      {"fchmod", 1, false},
      {"fstatat", 2, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.when) + " " + std::to_string(r.nth));
    dir.write("dest", "contents\n");
    chmod((dir / "dest").c_str(), 0644);
    dir.write("other", "other\n");
    chmod((dir / "other").c_str(), 0600);
    run_options o = options;
    fault_run f = run_with_fault(built_program("install"), {"-C", "-m", "644", "src", "dest"},
                                 fault(r.when, r.nth, 0, r.nth == 1 ? "" : "dest",
                                       "rename:" + (dir / "other") + ":" + (dir / "dest")),
                                 o);
    ASSERT_TRUE(f.injected) << f.result.err;
    EXPECT_EQ(f.result.status, 0) << f.result.err;
    EXPECT_EQ(read_file(dir / "dest"), r.copied ? "contents\n" : "other\n");
    EXPECT_EQ(mode_of(dir / "dest"), r.copied ? 0644u : 0600u);
  }
}
