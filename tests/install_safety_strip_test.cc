// Stripping a replaced file: a strip program that fails in any way leaves
// the old destination as it was; one that succeeds, in place or by writing
// a new file under the name, leaves a file with the requested attributes.
// It runs with the caller's umask, and what it leaves that cannot be
// finished is removed, the old file coming back (or named where it stays).
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "directory_entries.h"
#include "install_cli_support.h"

namespace {

class InstallSafetyStrip : public testing::Test {
 protected:
  void SetUp() override {
    work.write("dst", old_content);
    ASSERT_EQ(chmod((work / "dst").c_str(), 0640), 0);
    tools.write("src", "new content\n");
  }
  // A strip program made of the shell commands BODY; "$1" is the file.
  std::string strip_program(const std::string& body) {
    std::string path = tools.write("strip-" + std::to_string(++programs), "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  run_result install(const std::vector<std::string>& options, const std::string& strip,
                     bool as_nobody = false) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-s", "--strip-program=" + strip, tools / "src", "dst"});
    run_options o;
    o.cwd = work.path();
    o.as_nobody = as_nobody;
    return run_install(args, o);
  }
  void reset_old_file() {
    unlink((work / "dst").c_str());
    work.write("dst", old_content);
    chmod((work / "dst").c_str(), 0640);
  }

  temp_dir work, tools;
  const std::string old_content = "old content\n";
  int programs = 0;
};

TEST_F(InstallSafetyStrip, AFailingStripKeepsTheOldFile) {
  const struct {
    const char* how;
    const char* body;
  } failures[] = {
      {"exits 1", "exit 1"},
      {"is killed", "kill -KILL $$"},
      {"removes its file", "rm -f -- \"$1\""},
      {"removes its file and exits 1", "rm -f -- \"$1\"; exit 1"},
      {"cannot be run", ""},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(std::string("a strip program that ") + f.how);
    std::string strip = *f.body ? strip_program(f.body) : tools / "no-such-strip";
    for (bool backup : {false, true}) {
      SCOPED_TRACE(backup ? "with -b" : "without -b");
      work.write("dst", old_content);
      chmod((work / "dst").c_str(), 0640);
      unlink((work / "dst~").c_str());
      std::vector<std::string> options = {"-m", "755"};
      if (backup) options.push_back("-b");
      run_result r = install(options, strip);
      EXPECT_EQ(r.status, 1) << r.err;
      std::vector<std::string> entries = directory_entries(work.path());
      if (!backup) {
        EXPECT_EQ(entries, std::vector<std::string>{"dst"}) << "only the old file may be there";
        if (!exists(work / "dst")) {
          ADD_FAILURE() << "the old file is gone";
          continue;
        }
        EXPECT_EQ(read_file(work / "dst"), old_content);
        EXPECT_EQ(mode_of(work / "dst"), 0640u);
        continue;
      }
      // The old file is at the name or in the backup; nothing else is left.
      bool at_name = exists(work / "dst") && read_file(work / "dst") == old_content;
      bool in_backup = exists(work / "dst~") && read_file(work / "dst~") == old_content;
      EXPECT_TRUE(at_name || in_backup) << "the old content is lost";
      for (const std::string& e : entries) EXPECT_TRUE(e == "dst" || e == "dst~") << e;
    }
  }
}

TEST_F(InstallSafetyStrip, AStrippedFileGetsTheRequestedAttributes) {
  const struct {
    const char* how;
    const char* body;
  } ways[] = {
      {"rewrites it in place", "printf 'stripped\\n' >\"$1\""},
      // As real strip programs do: a new file renamed over the name.
      {"writes a new file under the name",
       "printf 'stripped\\n' >\"$1.tmp\" && chmod 600 \"$1.tmp\" && mv -f -- \"$1.tmp\" \"$1\""},
  };
  const bool root = geteuid() == 0;
  const uid_t owner = root ? 65534 : geteuid();
  const gid_t group = root ? 65534 : getegid();
  for (const auto& w : ways) {
    SCOPED_TRACE(std::string("a strip program that ") + w.how);
    work.write("dst", old_content);
    run_result r = install({"-m", "750", "-o", std::to_string(owner), "-g", std::to_string(group)},
                           strip_program(w.body));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(directory_entries(work.path()), std::vector<std::string>{"dst"});
    EXPECT_EQ(read_file(work / "dst"), "stripped\n");
    struct stat st = status_of(work / "dst");
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
  }
}

TEST_F(InstallSafetyStrip, TheStripProgramRunsWithTheCallersUmask) {
  // It reports the mask it has and the mode a file it makes gets.
  std::string strip = strip_program("umask > '" + (tools / "umask") + "'; : > \"$1.own\"; " +
                                    "stat -c %a \"$1.own\" > '" + (tools / "mode") +
                                    "'; rm -f -- \"$1.own\"");
  mode_t caller = umask(027);
  run_result r = install({}, strip);
  umask(caller);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(tools / "umask"), "0027\n");
  EXPECT_EQ(read_file(tools / "mode"), "640\n");
  EXPECT_EQ(mode_of(work / "dst"), 0755u);
}

TEST_F(InstallSafetyStrip, WhatTheStripProgramLeftGoesWhenTheFileCannotBeFinished) {
  // Run as an ordinary user in a directory of its own; only the last row
  // needs root, to make a file that belongs to another user.
  ASSERT_EQ(chown(work.path().c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  const bool root = geteuid() == 0;
  const struct {
    const char* how;
    const char* body;
    std::vector<std::string> options;
    std::string err;
    std::vector<std::string> left;  // made by the strip program beside the destination
    bool as_root;
  } rows[] = {
      {"succeeds, and the owner is refused", ":", {"-o", "0"},
       "cannot change ownership of 'dst': Operation not permitted", {}, false},
      {"adds a hard link", "ln -- \"$1\" \"$1.link\"", {},
       "'dst' has more than one link after stripping", {"dst.link"}, false},
      {"leaves a directory", "rm -f -- \"$1\"; mkdir -- \"$1\"", {},
       "'dst' is not a regular file after stripping", {}, false},
      {"leaves a symbolic link", "rm -f -- \"$1\"; ln -s src \"$1\"", {},
       "'dst' is not a regular file after stripping", {}, false},
      {"leaves a directory and fails", "rm -f -- \"$1\"; mkdir -- \"$1\"; exit 1", {},
       "strip process terminated abnormally", {}, false},
      {"gives the file away", "chown 65534 \"$1\"", {},
       "'dst' belongs to another user after stripping", {}, true},
  };
  bool skipped = false;
  for (const auto& row : rows) {
    if (row.as_root && !root) {
      skipped = true;
      continue;
    }
    std::string strip = strip_program(row.body);
    for (const char* old : {"", "old file", "old file, -b"}) {
      SCOPED_TRACE(std::string("a strip program that ") + row.how + (*old ? " over an " : "") + old);
      for (const std::string& e : directory_entries(work.path()))
        ASSERT_TRUE(unlink((work / e).c_str()) == 0 || rmdir((work / e).c_str()) == 0) << e;
      std::vector<std::string> expected = row.left;
      if (*old) {
        reset_old_file();
        expected.push_back("dst");
      }
      std::vector<std::string> options = row.options;
      if (strchr(old, 'b') != nullptr) options.push_back("-b");
      run_result r = install(options, strip, !row.as_root);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, install_error(row.err));
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(directory_entries(work.path()), expected);
      if (*old) {
        EXPECT_EQ(read_file(work / "dst"), old_content);
        EXPECT_EQ(mode_of(work / "dst"), 0640u);
      }
    }
  }
  if (skipped) GTEST_SKIP() << "a file of another user can only be made as root";
}

TEST_F(InstallSafetyStrip, AnOldFileThatCannotComeBackIsNamed) {
  // A directory with something in it is not removed: the run ends, and the
  // old file waits under the name given.
  std::string strip = strip_program("rm -f -- \"$1\"; mkdir -- \"$1\"; : > \"$1/x\"; exit 1");
  run_result r = install({}, strip);
  EXPECT_EQ(r.status, 1);
  const std::string expected = install_error("strip process terminated abnormally") +
                               install_error("cannot unlink 'dst': Directory not empty") +
                               "install: the old file is kept as '";
  ASSERT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
  std::string kept = r.err.substr(expected.size());
  ASSERT_GT(kept.size(), 2u) << r.err;
  kept.resize(kept.size() - 2);  // the closing quotation mark and the newline
  EXPECT_EQ(kept.rfind("Ty", 0), 0u) << kept;
  EXPECT_EQ(read_file(work / kept), old_content);
  EXPECT_EQ(directory_entries(work.path()), (std::vector<std::string>{kept, "dst"}));
}

}  // namespace
