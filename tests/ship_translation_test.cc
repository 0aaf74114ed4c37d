// Messages are translated at run time: a catalogue made visible under the
// fixed catalogue directory is used, converted to the locale's character
// set, quotation marks included. The catalogues are one built here for a
// test language and the project's own, as cmake --install puts them in
// place. The real catalogue directory is never touched: the programs run in
// a private mount namespace where a directory of the test covers it (an
// ordinary user gets one inside a user namespace of its own).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "in_child.h"
#include "run_program.h"
#include "ship_support.h"
#include "temp_dir.h"

namespace {

constexpr char catalogue_dir[] = "/usr/share/locale";
constexpr int namespace_refused = 77;

bool write_whole(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// Gives the calling process a mount namespace of its own; an ordinary user
// first enters a user namespace in which it keeps its own ids.
bool enter_private_mount_namespace() {
  if (geteuid() == 0) return unshare(CLONE_NEWNS) == 0;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return write_whole("/proc/self/setgroups", "deny") &&
         write_whole("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         write_whole("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

struct command {
  std::string program;
  std::vector<std::string> args;
  std::string locale;
};

class Translation : public testing::Test {
 protected:
  void SetUp() override {
    struct stat st;
    if (stat(catalogue_dir, &st) != 0 || !S_ISDIR(st.st_mode))
      GTEST_SKIP() << catalogue_dir << " is not a directory to cover";
    for (const char* locale : {"de_DE.UTF-8", "de_DE.ISO-8859-1"})
      if (!locale_available(locale))
        GTEST_SKIP() << "the test locale " << locale << " could not be built";
  }

  // Compiles PO, a catalogue in UTF-8, for LANGUAGE into the tree that will
  // cover the catalogue directory.
  void add_catalogue(const std::string& language, const std::string& po) {
    std::string msgfmt = find_on_path("msgfmt");
    ASSERT_NE(msgfmt, "") << "msgfmt (package gettext) is needed";
    std::string dir = tree / language;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/LC_MESSAGES").c_str(), 0755), 0);
    std::string source = scratch.write(language + ".po",
                                       "msgid \"\"\nmsgstr \"\"\n"
                                       "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" +
                                           po);
    run_options options;
    options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    run_result r = run_program(
        msgfmt, {"-o", dir + "/LC_MESSAGES/tessaly.mo", source}, options);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Runs COMMANDS where the directory FROM (by default the catalogue tree)
  // covers the catalogue directory. False when this machine refuses a
  // private mount namespace.
  bool run_with_catalogues(const std::vector<command>& commands, std::vector<run_result>& results,
                           std::string from = "") {
    if (from.empty()) from = tree.path();
    int status = run_in_child([&] {
      if (!enter_private_mount_namespace()) return namespace_refused;
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return namespace_refused;
      if (mount(from.c_str(), catalogue_dir, nullptr, MS_BIND, nullptr) != 0)
        return namespace_refused;
      for (size_t i = 0; i < commands.size(); i++) {
        run_options options;
        options.env = locale_env(commands[i].locale);
        options.cwd = scratch.path();
        run_result r = run_program(commands[i].program, commands[i].args, options);
        std::string base = "result-" + std::to_string(i);
        scratch.write(base + ".out", r.out);
        scratch.write(base + ".err", r.err);
        scratch.write(base + ".status", std::to_string(r.status));
      }
      return 0;
    });
    if (status == namespace_refused) return false;
    EXPECT_EQ(status, 0);
    for (size_t i = 0; i < commands.size(); i++) {
      std::string base = scratch / ("result-" + std::to_string(i));
      run_result r;
      r.out = read_file(base + ".out");
      r.err = read_file(base + ".err");
      r.status = std::stoi(read_file(base + ".status"));
      results.push_back(r);
    }
    return true;
  }

  temp_dir tree;     // covers the catalogue directory
  temp_dir scratch;  // sources and results
};

// German, with its own quotation marks; the same catalogue serves a UTF-8
// and a Latin-1 locale, which gets the text converted.
const char german[] =
    "msgid \"extra argument %s\"\n"
    "msgstr \"\xC3\xBC" "berz\xC3\xA4hliges Argument %s\"\n\n"
    "msgid \"`\"\nmsgstr \"\xC2\xBB\"\n\n"
    "msgid \"'\"\nmsgstr \"\xC2\xAB\"\n\n"
    "msgid \"invalid mode %s\"\nmsgstr \"ung\xC3\xBCltiger Modus %s\"\n\n"
    "msgid \"\"\n"
    "\"Usage: %s [OPTION]... [-T] SOURCE DEST\\n\"\n"
    "\"  or:  %s [OPTION]... SOURCE... DIRECTORY\\n\"\n"
    "\"  or:  %s [OPTION]... -t DIRECTORY SOURCE...\\n\"\n"
    "\"  or:  %s [OPTION]... -d DIRECTORY...\\n\"\n"
    "msgstr \"\"\n"
    "\"Aufruf: %s [OPTION]... [-T] QUELLE ZIEL\\n\"\n"
    "\"  oder: %s [OPTION]... QUELLE... VERZEICHNIS\\n\"\n"
    "\"  oder: %s [OPTION]... -t VERZEICHNIS QUELLE...\\n\"\n"
    "\"  oder: %s [OPTION]... -d VERZEICHNIS...\\n\"\n\n"
    "msgid \"      --help        display this help and exit\\n\"\n"
    "msgstr \"      --help        diese Hilfe zeigen und beenden\\n\"\n\n";

TEST_F(Translation, DiagnosticOfTestFollowsTheCatalogue) {
  add_catalogue("de", german);
  std::vector<std::string> args = {"a", "b", "c", "d", "e"};
  std::vector<run_result> results;
  if (!run_with_catalogues({{"test", args, "de_DE.UTF-8"},
                            {"test", args, "de_DE.ISO-8859-1"},
                            {"test", args, "C"}},
                           results))
    GTEST_SKIP() << "this machine refuses a private mount namespace";
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].status, 2);
  EXPECT_EQ(results[0].err, "test: \xC3\xBC" "berz\xC3\xA4hliges Argument \xC2\xBB" "b\xC2\xAB\n");
  EXPECT_EQ(results[1].status, 2);
  EXPECT_EQ(results[1].err, "test: \xFC" "berz\xE4hliges Argument \xBB" "b\xAB\n");
  // The C locale never translates.
  EXPECT_EQ(results[2].err, "test: extra argument 'b'\n");
}

// The help of install: the translated blocks replace the English ones,
// the others stay English; a diagnostic of install quotes its operand with
// the catalogue's marks, converted to the locale's character set.
TEST_F(Translation, HelpAndDiagnosticsOfInstallFollowTheCatalogue) {
  add_catalogue("de", german);
  std::vector<run_result> results;
  if (!run_with_catalogues({{"install", {"--help"}, "de_DE.UTF-8"},
                            {"install", {"-m", "8", "a", "b"}, "de_DE.UTF-8"},
                            {"install", {"-m", "8", "a", "b"}, "de_DE.ISO-8859-1"}},
                           results))
    GTEST_SKIP() << "this machine refuses a private mount namespace";
  ASSERT_EQ(results.size(), 3u);
  const run_result& help = results[0];
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.rfind("Aufruf: install [OPTION]... [-T] QUELLE ZIEL\n"
                           "  oder: install [OPTION]... QUELLE... VERZEICHNIS\n"
                           "  oder: install [OPTION]... -t VERZEICHNIS QUELLE...\n"
                           "  oder: install [OPTION]... -d VERZEICHNIS...\n\n",
                           0),
            0u)
      << help.out;
  EXPECT_NE(help.out.find("\n      --help        diese Hilfe zeigen und beenden\n"
                          "      --version     output version information and exit\n"),
            std::string::npos)
      << help.out;
  EXPECT_EQ(results[1].status, 1);
  EXPECT_EQ(results[1].err, "install: ung\xC3\xBCltiger Modus \xC2\xBB" "8\xC2\xAB\n");
  EXPECT_EQ(results[2].status, 1);
  EXPECT_EQ(results[2].err, "install: ung\xFCltiger Modus \xBB" "8\xAB\n");
}

// The project's German catalogue, installed with the programs, in use by
// the installed programs: help, version text, diagnostics of both programs
// with the German quotation marks.
TEST_F(Translation, InstalledProgramsSpeakGerman) {
  run_result installed = install_build(TESSALY_BUILD_DIR, tree.path(), "/usr");
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  // The programs and catalogues are where, and named as, the build says.
  const install_layout layout = configured_layout();
  const std::string test = layout.program_prefix + "test";
  const std::string install = layout.program_prefix + "install";
  const std::string bracket = layout.program_prefix + "[";
  const std::string bin = tree / (staged_dir("/usr", layout.bindir) + "/");
  const std::string catalogues = tree / staged_dir("/usr", layout.localedir);
  for (const std::string& program : {test, install, bracket})
    ASSERT_EQ(access((bin + program).c_str(), X_OK), 0) << bin + program << " was not installed";
  struct expectation {
    command run;
    int status;
    std::string out;  // the start of standard output
    std::string err;
  };
  const std::string opening = "\xE2\x80\x9E", closing = "\xE2\x80\x9C";
  const std::vector<expectation> table = {
      {{bin + test, {"a", "b", "c", "d", "e"}, "de_DE.UTF-8"},
       2, "", test + ": zus\xC3\xA4tzliches Argument " + opening + "b" + closing + "\n"},
      {{bin + test, {"1", "-eq", "x"}, "de_DE.UTF-8"},
       2, "", test + ": ung\xC3\xBCltige Ganzzahl " + opening + "x" + closing + "\n"},
      {{bin + install, {"-m", "8", "a", "b"}, "de_DE.UTF-8"},
       1, "", install + ": ung\xC3\xBCltiger Modus " + opening + "8" + closing + "\n"},
      {{bin + install, {}, "de_DE.UTF-8"},
       1, "",
       install + ": fehlender Dateioperand\n" + opening + install + " --help" + closing +
           " gibt weitere Informationen.\n"},
      {{bin + install, {"--help"}, "de_DE.UTF-8"},
       0, "Aufruf: " + install + " [OPTION]... [-T] QUELLE ZIEL\n  oder: " + install + " ", ""},
      {{bin + install, {"--version"}, "de_DE.UTF-8"},
       0, "install (Vesk tessaly) 9.4\nCopyright \xC2\xA9 " +
              std::to_string(package_number("PACKAGE_RELEASE_YEAR")) + " ", ""},
      {{bin + bracket, {"x"}, "de_DE.UTF-8"},
       2, "", bracket + ": " + opening + "]" + closing + " fehlt\n"},
      // The C locale never translates.
      {{bin + install, {"-m", "8", "a", "b"}, "C"}, 1, "", install + ": invalid mode '8'\n"},
  };
  std::vector<command> commands;
  for (const expectation& e : table) commands.push_back(e.run);
  std::vector<run_result> results;
  if (!run_with_catalogues(commands, results, catalogues))
    GTEST_SKIP() << "this machine refuses a private mount namespace";
  ASSERT_EQ(results.size(), table.size());
  for (size_t i = 0; i < table.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].status, table[i].status) << results[i].err;
    EXPECT_EQ(results[i].out.substr(0, table[i].out.size()), table[i].out);
    EXPECT_EQ(results[i].err, table[i].err);
  }
  // The help and the version text end in German too.
  EXPECT_NE(results[4].out.find("\nOnline-Hilfe f\xC3\xBCr Vesk tessaly: <"), std::string::npos)
      << results[4].out;
  EXPECT_NE(results[4].out.find("\n      --help        diese Hilfe anzeigen und beenden\n"),
            std::string::npos);
  std::vector<std::string> version = lines_of(results[5].out);
  ASSERT_FALSE(version.empty()) << "no version text";
  EXPECT_EQ(version.back(), "Geschrieben von den Betreuern von Vesk tessaly.");
}

}  // namespace
