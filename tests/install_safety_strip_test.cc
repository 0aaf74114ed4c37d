// Stripping a replaced file: a strip program that fails in any way leaves
// the old destination as it was; one that succeeds, in place or by writing
// a new file under the name, leaves a file with the requested attributes.
// It runs with the caller's umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  run_result install(const std::vector<std::string>& options, const std::string& strip) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-s", "--strip-program=" + strip, tools / "src", "dst"});
    run_options o;
    o.cwd = work.path();
    return run_install(args, o);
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

}  // namespace
