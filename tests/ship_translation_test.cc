// Messages are translated at run time: a catalogue built for a test
// language and made visible under the fixed catalogue directory is used,
// converted to the locale's character set, quotation marks included. The
// real catalogue directory is never touched: the programs run in a private
// mount namespace where a directory of the test covers it.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "in_child.h"
#include "run_program.h"
#include "ship_support.h"
#include "temp_dir.h"

namespace {

constexpr char catalogue_dir[] = "/usr/share/locale";
constexpr int namespace_refused = 77;

struct command {
  std::string program;
  std::vector<std::string> args;
  std::string locale;
};

class Translation : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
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

  // Runs COMMANDS where the catalogue tree covers the catalogue directory.
  // False when this machine refuses a private mount namespace.
  bool run_with_catalogues(const std::vector<command>& commands, std::vector<run_result>& results) {
    std::string from = tree.path();
    int status = run_in_child([&] {
      if (unshare(CLONE_NEWNS) != 0) return namespace_refused;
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

}  // namespace
