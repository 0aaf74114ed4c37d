// install's command line: the checks after parsing, help and version, the
// operand forms, mode expressions and owner and group arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install_cli_support.h"

namespace {

// googletest builds a new fixture for each test, so no test sees another's files. Runs inside one
// test do share the directory, so a test that loops over cases has to remove or rename what
// earlier cases made wherever a leftover could decide the result.
class InstallCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("a", "alpha\n");
    dir.write("b", "beta\n");
    // A fatal failure in SetUp keeps the test body from running, so the tests can take it for
    // granted that "d" is a directory. Rows with "-t d" need that to get past the target check and
    // reach the error they are about.
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    // Operands in the tests are relative names, resolved against this directory, while the
    // assertions look at the same files through dir.
    options.cwd = dir.path();
  }

  // The options member is read at the time of the call, so a test that changes options.cwd moves
  // every later run in that test. OperandForms uses this and has to set the directory back itself.
  run_result run(const std::vector<std::string>& args, const std::string& locale = "C",
                 const std::vector<std::string>& env = {}) {
    return run_install(args, options, locale, env);
  }

  temp_dir dir;
  run_options options;
};

// The err text is compared whole, trailing usage hint included, so a row states both the message
// and whether the hint follows it.
struct check_case {
  std::vector<std::string> args;
  int status;
  std::string err;  // {q} stands for the locale's quotation of the invalid mode
};

// Replaces the first {q} with the quoted "8" and returns any text without the marker unchanged.
// The quoted word is fixed, so a row may use {q} only when its bad mode is 8. Another mode text
// needs its own handling, as "u+x," has in the test below.
std::string with_quotes(const std::string& locale, std::string text) {
  size_t at = text.find("{q}");
  if (at != std::string::npos) text.replace(at, 3, message_quoted(locale, "8"));
  return text;
}

TEST_F(InstallCommandLine, ChecksAfterParsingInTheirOrder) {
  const std::string hint = usage_hint;
  // Many rows hold two mistakes at once, and the single expected message shows which check comes
  // first. For example, "-m 8 a" has both a bad mode and no destination, and must complain about
  // the destination. Every row fails, so the rows can share one directory without cleaning up
  // between them.
  const std::vector<check_case> cases = {
      {{}, 1, install_error("missing file operand") + hint},
      {{"a"}, 1, install_error("missing destination file operand after 'a'") + hint},
      {{"-t", "d"}, 1, install_error("missing file operand") + hint},
      {{"-d"}, 1, install_error("missing file operand") + hint},
      // -d conflicts come before anything about operands.
      {{"-d", "-s"}, 1, install_error("the strip option may not be used when installing a directory")},
      {{"-d", "-t", "d"}, 1, install_error("target directory not allowed when installing a directory")},
      {{"-d", "-t", "d", "-s", "x"}, 1,
       install_error("the strip option may not be used when installing a directory")},
      // A second -t is fatal when it is parsed, before a later bad option.
      {{"-t", "d", "-t", "d", "--bogus"}, 1, install_error("multiple target directories specified")},
      {{"-T", "-t", "d", "a"}, 1,
       install_error("cannot combine --target-directory (-t) and --no-target-directory (-T)")},
      {{"-T", "a", "b", "c"}, 1, install_error("extra operand 'c'") + hint},
      {{"-T", "-d", "a", "b", "c"}, 1, install_error("extra operand 'c'") + hint},
      {{"-t", "missing", "a"}, 1,
       install_error("failed to access 'missing': No such file or directory")},
      {{"-t", "a", "b"}, 1, install_error("failed to access 'a': Not a directory")},
      {{"a", "b", "missing"}, 1, install_error("target 'missing': No such file or directory")},
      {{"a", "b", "a"}, 1, install_error("target 'a': Not a directory")},
      // The operand count is checked before the mode.
      {{"-m", "8", "a"}, 1, install_error("missing destination file operand after 'a'") + hint},
      {{"-m", "8", "a", "x"}, 1, install_error("invalid mode {q}")},
      {{"-m", "u+x,", "a", "x"}, 1, ""},  // filled below: the mode text differs
      {{"-C", "-p", "a", "x"}, 1,
       install_error("options --compare (-C) and --preserve-timestamps are mutually exclusive") +
           hint},
      {{"-C", "-s", "a", "x"}, 1,
       install_error("options --compare (-C) and --strip are mutually exclusive") + hint},
      // The target, then the mode, then -C, then the owner.
      {{"-C", "-p", "-t", "missing", "a"}, 1,
       install_error("failed to access 'missing': No such file or directory")},
      {{"-C", "-p", "-m", "8", "a", "x"}, 1, install_error("invalid mode {q}")},
      {{"-C", "-p", "-o", "no-such-user", "a", "x"}, 1,
       install_error("options --compare (-C) and --preserve-timestamps are mutually exclusive") +
           hint},
      {{"-o", "no-such-user", "a", "x"}, 1, install_error("invalid user 'no-such-user'")},
      {{"-g", "no-such-group", "a", "x"}, 1, install_error("invalid group 'no-such-group'")},
      // The owner is resolved first.
      {{"-g", "bad-group", "-o", "bad-user", "a", "x"}, 1, install_error("invalid user 'bad-user'")},
      {{"--backup=bogus", "a", "x"}, 1,
       install_error("invalid argument 'bogus' for 'backup type'") +
           "Valid arguments are:\n  - 'none', 'off'\n  - 'simple', 'never'\n"
           "  - 'existing', 'nil'\n  - 'numbered', 't'\n" + hint},
  };
  for (const std::string& locale : install_locales) {
    // Copied, not referenced, because err is rewritten below for the current locale. The table has
    // to keep its original text for the next locale.
    for (check_case c : cases) {
      // The row is recognised by its second argument, so the size test must come first: the rows
      // {} and {"a"} have no args[1]. The whole message is built here, for the C locale too, since
      // the table leaves it empty.
      if (c.args.size() > 1 && c.args[1] == "u+x,")
        c.err = install_error("invalid mode " + message_quoted(locale, "u+x,"));
      // The table spells this message with plain apostrophes, which is already right for C. In the
      // other locales all ten quoted words have to change, which the single {q} marker cannot
      // express.
      if (locale != "C" && c.args.size() > 0 && c.args[0] == "--backup=bogus") {
        for (const char* word : {"bogus", "backup type", "none", "off", "simple", "never",
                                 "existing", "nil", "numbered", "t"}) {
          // The search includes the apostrophes, so the word "t" matches only 't' and not a letter
          // inside "backup type" or "existing".
          std::string plain = "'" + std::string(word) + "'";
          // Each word has to be present in the row's text in this form: with no match, at would be
          // npos and replace would throw std::out_of_range. When a word in the expected message
          // changes, the list in the loop must change with it.
          size_t at = c.err.find(plain);
          c.err.replace(at, plain.size(), message_quoted(locale, word));
        }
      }
      SCOPED_TRACE(locale + ": " + show_install_args(c.args));
      run_result r = run(c.args, locale);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, with_quotes(locale, c.err));
      EXPECT_EQ(r.out, "");
      // A rejected command line must leave nothing behind. No row can succeed, so an "x" found
      // here would come from a run that reported an error after creating its destination.
      EXPECT_FALSE(exists(dir / "x"));
    }
  }
}

TEST_F(InstallCommandLine, BackupWordFromTheEnvironmentIsChecked) {
  run_result r = run({"-b", "a", "x"}, "C", {"VERSION_CONTROL=sometimes"});
  EXPECT_EQ(r.status, 1);
  // Takes the first line with its newline; anything after it is not compared here. Without any
  // newline, find gives npos, npos + 1 wraps to 0, and the empty string fails the comparison
  // instead of passing by accident.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            install_error("invalid argument 'sometimes' for '$VERSION_CONTROL'"));
  EXPECT_FALSE(exists(dir / "x"));
}

// Only the start and the end of each message are checked, so the parser's own wording in between
// is free to differ.
TEST_F(InstallCommandLine, ParserErrorsEndWithTheUsageHint) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus", "a", "x"}, {"-t"}, {"-q", "a", "x"},
                                             {"--mode"}, {"--backup=none", "-Z=x", "a", "x"}}) {
    SCOPED_TRACE(show_install_args(args));
    run_result r = run(args);
    EXPECT_EQ(r.status, 1);
    // This has to be an ASSERT: if the output were shorter than the hint, the unsigned subtraction
    // below would wrap and substr would throw. It also ends the whole test, so later argument
    // lists are not tried after such a failure.
    ASSERT_GE(r.err.size(), usage_hint.size());
    EXPECT_EQ(r.err.substr(r.err.size() - usage_hint.size()), usage_hint);
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(r.err.rfind("install: ", 0), 0u) << r.err;
    EXPECT_FALSE(exists(dir / "x"));
  }
}

TEST_F(InstallCommandLine, WarningsLetTheRunGoOn) {
  struct warning_case {
    std::vector<std::string> args;
    std::string err;
  };
  // An empty err means that the option must be accepted silently, since the comparison is exact.
  // The --context and --preserve-context rows expect the messages given when SELinux is not
  // enabled, so they depend on the system running the tests.
  const std::vector<warning_case> cases = {
      {{"--strip-program=no-such-strip", "a", "x"},
       install_error("WARNING: ignoring --strip-program option as -s option was not specified")},
      {{"--context=system_u:object_r:bin_t", "a", "x"},
       install_error("warning: ignoring --context; it requires an SELinux-enabled kernel")},
      {{"--preserve-context", "a", "x"},
       install_error("WARNING: ignoring --preserve-context; this kernel is not SELinux-enabled")},
      {{"-Z", "--context", "a", "x"}, ""},
      {{"-c", "a", "x"}, ""},
      {{"-C", "-m", "4755", "a", "x"},
       install_error("the --compare (-C) option is ignored when you specify a mode with "
                     "non-permission bits")},
  };
  for (const warning_case& c : cases) {
    SCOPED_TRACE(show_install_args(c.args));
    // Without this, the "x" from the previous row would satisfy the content check even if this run
    // installed nothing. On the first row there is no such file and the failed call does no harm.
    unlink((dir / "x").c_str());
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir / "x"), "alpha\n");
  }
}

TEST_F(InstallCommandLine, HelpText) {
  // Compared byte for byte with the program's output, so a change to the help, even in its
  // spacing, has to be made here as well.
  const std::string expected =
      "Usage: install [OPTION]... [-T] SOURCE DEST\n"
      "  or:  install [OPTION]... SOURCE... DIRECTORY\n"
      "  or:  install [OPTION]... -t DIRECTORY SOURCE...\n"
      "  or:  install [OPTION]... -d DIRECTORY...\n"
      "\n"
      "This install program copies files (often just compiled) into destination\n"
      "locations you choose.  If you want to download and install a ready-to-use\n"
      "package on a Vesk/Linux system, you should instead be using a package manager\n"
      "like yum(1) or apt-get(1).\n"
      "\n"
      "In the first three forms, copy SOURCE to DEST or multiple SOURCE(s) to\n"
      "the existing DIRECTORY, while setting permission modes and owner/group.\n"
      "In the 4th form, create all components of the given DIRECTORY(ies).\n"
      "\n"
      "Mandatory arguments to long options are mandatory for short options too.\n"
      "      --backup[=CONTROL]  make a backup of each existing destination file\n"
      "  -b                  like --backup but does not accept an argument\n"
      "  -c                  (ignored)\n"
      "  -C, --compare       compare content of source and destination files, and\n"
      "                        if no change to content, ownership, and permissions,\n"
      "                        do not modify the destination at all\n"
      "  -d, --directory     treat all arguments as directory names; create all\n"
      "                        components of the specified directories\n"
      "  -D                  create all leading components of DEST except the last,\n"
      "                        or all components of --target-directory,\n"
      "                        then copy SOURCE to DEST\n"
      "      --debug         explain how a file is copied.  Implies -v\n"
      "      --fsync         put each file on disk before it takes its name, and\n"
      "                        every name made and directory created before exit\n"
      "  -g, --group=GROUP   set group ownership, instead of process' current group\n"
      "  -m, --mode=MODE     set permission mode (as in chmod), instead of rwxr-xr-x\n"
      "  -o, --owner=OWNER   set ownership (super-user only)\n"
      "  -p, --preserve-timestamps   apply access/modification times of SOURCE files\n"
      "                        to corresponding destination files\n"
      "  -s, --strip         strip symbol tables\n"
      "      --strip-program=PROGRAM  program used to strip binaries\n"
      "  -S, --suffix=SUFFIX  override the usual backup suffix\n"
      "  -t, --target-directory=DIRECTORY  copy all SOURCE arguments into DIRECTORY\n"
      "  -T, --no-target-directory  treat DEST as a normal file\n"
      "  -v, --verbose       print the name of each created file or directory\n"
      "      --preserve-context  preserve SELinux security context\n"
      "  -Z                      set SELinux security context of destination\n"
      "                            file and each created directory to default type\n"
      "      --context[=CTX]     like -Z, or if CTX is specified then set the\n"
      "                            SELinux or SMACK security context to CTX\n"
      "      --help        display this help and exit\n"
      "      --version     output version information and exit\n"
      "\n"
      "The backup suffix is '~', unless set with --suffix or SIMPLE_BACKUP_SUFFIX.\n"
      "The version control method may be selected via the --backup option or through\n"
      "the VERSION_CONTROL environment variable.  Here are the values:\n"
      "\n"
      "  none, off       never make backups (even if --backup is given)\n"
      "  numbered, t     make numbered backups\n"
      "  existing, nil   numbered if numbered backups exist, simple otherwise\n"
      "  simple, never   always make simple backups\n"
      "\n"
      "Vesk tessaly online help: <https://tessaly.example.org/>\n"
      "Report any translation bugs to <https://tessaly.example.org/translations/>\n"
      "Full documentation <https://tessaly.example.org/install>\n"
      "or available locally via: info '(tessaly) install invocation'\n";
  // One expected text serves all the locales: the help, with its plain apostrophes, must not vary
  // with the locale's quotation marks.
  for (const std::string& locale : install_locales) {
    SCOPED_TRACE(locale);
    // Help wins over everything after it, even a bad option.
    run_result r = run({"-d", "-s", "--help", "--bogus"}, locale);
    // "-d -s" is an error on its own, as the checks test shows. A status of 0 with no error output
    // therefore means help is acted on during parsing, before the options are checked against each
    // other.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
  }
}

TEST_F(InstallCommandLine, VersionText) {
  run_result r = run({"--version", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("install (Vesk tessaly) 9.4\n", 0), 0u) << r.out;
  // The leading newline in the pattern requires the sentence to start a line. The lines between it
  // and the version line are not pinned down.
  EXPECT_NE(r.out.find("\nWritten by the Vesk tessaly maintainers.\n"), std::string::npos) << r.out;
}

TEST_F(InstallCommandLine, OperandForms) {
  // A relative link target is resolved from the link's own directory, so "dlink" leads to dir/d
  // whatever the working directory of the run is.
  ASSERT_EQ(symlink("d", (dir / "dlink").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  dir.write("sub/c", "gamma\n");
  struct form_case {
    std::vector<std::string> args;
    std::vector<std::string> made;  // files that must hold their source's content
  };
  // Order matters for the two "new" rows: the first creates the file from "a", and the second must
  // find it there to test replacement by "b".
  const std::vector<form_case> cases = {
      {{"a", "d"}, {"d/a"}},                   // an existing directory: form 2
      {{"b", "dlink"}, {"d/b"}},               // a link to one
      {{"a", "new"}, {"new"}},                 // missing: form 1
      {{"b", "new"}, {"new"}},                 // a regular file is replaced
      {{"a", "sub/c", "d"}, {"d/a", "d/c"}},   // several sources, final components
      {{"-t", "d", "sub/c", "b"}, {"d/c", "d/b"}},
      {{"--target-directory=dlink", "a"}, {"d/a"}},
      {{"sub/c", ".//./"}, {"c"}},             // only single dots: the current directory
      {{"-t", ".", "sub/c"}, {"c"}},
      {{"--target-directory=./", "sub/c"}, {"c"}},
  };
  for (const form_case& c : cases) {
    SCOPED_TRACE(show_install_args(c.args));
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const std::string& made : c.made) {
      // Keeps the final component: "d/c" gives "c". For a name without a slash, rfind returns
      // npos, adding 1 wraps to 0, and the whole name is kept.
      std::string name = made.substr(made.rfind('/') + 1);
      // Finds the source a result came from. "c" exists only as sub/c, "new" is named after no
      // source and so takes the row's first argument, and other results bear their source's name.
      // Thus "d/a" is compared with "a", and "new" in the row {"b", "new"} with "b".
      std::string source = name == "c" ? "sub/c" : name == "new" ? c.args[0] : name;
      EXPECT_EQ(read_file(dir / made), read_file(dir / source)) << made;
      EXPECT_EQ(mode_of(dir / made), 0755u) << made;
    }
    // Clears "d" so that the next row cannot pass on a file left by this one. "new" is
    // deliberately not removed, because the row after its creation has to replace it.
    unlink((dir / "d/a").c_str());
    unlink((dir / "d/b").c_str());
    unlink((dir / "d/c").c_str());
  }
  EXPECT_EQ(read_file(dir / "new"), "beta\n");

  // The last operand a lone dot, from a subdirectory.
  options.cwd = dir / "sub";
  // The file lands in the run's working directory under the source's final component, so "../a"
  // becomes sub/a.
  run_result r = run({"../a", "."});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "sub/a"), "alpha\n");

  // -T keeps an existing directory as the destination itself.
  options.cwd = dir.path();
  r = run({"-T", "a", "d"});
  EXPECT_EQ(r.status, 1);
  // Only the presence of a message is required, not its wording. The checks that follow matter
  // more: "d" is still a directory, and nothing was copied into it.
  EXPECT_NE(r.err, "");
  EXPECT_TRUE(is_directory(dir / "d"));
  EXPECT_FALSE(exists(dir / "d/a"));
}

TEST_F(InstallCommandLine, ModeExpressionsApplyToModeZero) {
  struct mode_case {
    std::string expr;
    mode_t file_mode;
    mode_t dir_mode;
  };
  // Each expression starts from no permissions at all. "u+rw,g=u" first gives the user 6, then
  // copies that to the group, for 0660. Only "a+X" differs between the two columns: X adds execute
  // permission to a directory, or to a file that already has some, so a file stays at 0 and a
  // directory gets 0111.
  const std::vector<mode_case> cases = {
      {"755", 0755, 0755},       {"644", 0644, 0644},
      {"4755", 04755, 04755},    {"00755", 0755, 0755},
      {"u=rwx,go=rx", 0755, 0755}, {"=755", 0755, 0755},
      {"+x", 0111, 0111},        {"u+x", 0100, 0100},
      {"a+X", 0, 0111},          {"u+rw,g=u", 0660, 0660},
      {"g+s", 02000, 02000},     {"=", 0, 0},
      {"1777", 01777, 01777},
  };
  int i = 0;
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.expr);
    // Every row gets names of its own, f0 and m0, then f1 and m1. The directory must be new: -d on
    // an existing one changes only the bits the mode mentions, so a reused directory could show
    // bits from an earlier row.
    std::string file = "f" + std::to_string(i), subdir = "m" + std::to_string(i);
    i++;
    run_result r = run({"-m", c.expr, "a", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mode_of(dir / file), c.file_mode);
    r = run({"--mode=" + c.expr, "-d", subdir});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mode_of(dir / subdir), c.dir_mode);
  }
  // The last -m wins; the default is rwxr-xr-x.
  EXPECT_EQ(run({"-m", "600", "-m", "640", "a", "last"}).status, 0);
  EXPECT_EQ(mode_of(dir / "last"), 0640u);
  EXPECT_EQ(run({"a", "plain"}).status, 0);
  EXPECT_EQ(mode_of(dir / "plain"), 0755u);
}

TEST_F(InstallCommandLine, OwnerAndGroupByNameAndNumber) {
  // Giving a file to another user takes root, and the rows that name only one of owner and group
  // expect the other to stay 0.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: changing owners";
  struct id_case {
    std::vector<std::string> options;
    int status;
    uid_t uid;  // expected owner and group when the run succeeds
    gid_t gid;
    std::string err = "";
  };
  // Names rely on the system's databases having daemon as 1 and bin as 2. Numbers follow C
  // prefixes, plus 0b: "010" is 8, "0x10" is 16 and "0b101" is 5. Leading blanks and a plus sign
  // are accepted, trailing characters are not. 4294967295 is the 32-bit -1 that tells chown to
  // leave an id alone, while 4294967296 no longer fits and must be refused, not wrapped to 0.
  const std::vector<id_case> cases = {
      {{"-o", "daemon"}, 0, 1, 0},
      {{"--owner=bin", "--group=daemon"}, 0, 2, 1},
      {{"-g", "bin"}, 0, 0, 2},
      {{"-o", "1000"}, 0, 1000, 0},
      {{"-o", "+5"}, 0, 5, 0},
      {{"-o", "  5"}, 0, 5, 0},
      {{"-o", "010"}, 0, 8, 0},
      {{"-o", "0x10"}, 0, 16, 0},
      {{"-o", "0b101"}, 0, 5, 0},
      {{"-g", "4000000000"}, 0, 0, 4000000000u},
      {{"-o", "4294967295", "-g", "3"}, 0, 0, 3},  // all ones: owner unchanged
      {{"-o", "5 "}, 1, 0, 0, install_error("invalid user '5 '")},
      {{"-o", "4294967296"}, 1, 0, 0, install_error("invalid user '4294967296'")},
      {{"-o", "99999999999999999999999"}, 1, 0, 0,
       install_error("invalid user '99999999999999999999999'")},
      {{"-o", "-1"}, 1, 0, 0, install_error("invalid user '-1'")},
      {{"-o", ""}, 1, 0, 0, install_error("invalid user ''")},
      {{"-o", "5k"}, 1, 0, 0, install_error("invalid user '5k'")},
      {{"-g", "0x"}, 1, 0, 0, install_error("invalid group '0x'")},
  };
  for (const id_case& c : cases) {
    SCOPED_TRACE(show_install_args(c.options));
    // A leftover "x" would break the check that failing rows create nothing.
    unlink((dir / "x").c_str());
    std::vector<std::string> args = c.options;
    args.push_back("a");
    args.push_back("x");
    run_result r = run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // Failing rows end here: there is no file to examine, and the zeros in their uid and gid
    // columns are only fillers.
    if (c.status != 0) {
      EXPECT_FALSE(exists(dir / "x"));
      continue;
    }
    struct stat st = status_of(dir / "x");
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // the mode comes after the owner
  }
}

}  // namespace

namespace {

TEST_F(InstallCommandLine, OddOperandsAreQuotedForTheShell) {
  struct odd_case {
    std::vector<std::string> args;
    std::string err;
  };
  // The doubled backslashes are C++ escapes: the program prints $'\n' for the newline and $'\377'
  // for the byte 0xff. "bad\xff" and "byte" are separate literals because b is a hex digit and
  // would otherwise be read as part of the escape. A name with an apostrophe is put in double
  // quotes instead.
  const std::vector<odd_case> cases = {
      {{"--", "-lead"},
       install_error("missing destination file operand after '-lead'") + usage_hint},
      {{"a", "b", "new\nline"},
       install_error("target 'new'$'\\n''line': No such file or directory")},
      {{"-t", "bad\xff" "byte", "a"},
       install_error("failed to access 'bad'$'\\377''byte': No such file or directory")},
      {{"-T", "a", "b", "it's here"}, install_error("extra operand \"it's here\"") + usage_hint},
      {{"-o", "$(reboot)", "a", "x"}, install_error("invalid user '$(reboot)'")},
      {{"-g", "a b", "a", "x"}, install_error("invalid group 'a b'")},
  };
  // The expected text is the same in all locales, so no row needs rewriting. This is unlike the
  // invalid mode and backup type messages, whose quotation marks follow the locale.
  for (const std::string& locale : install_locales) {
    for (const odd_case& c : cases) {
      SCOPED_TRACE(locale + ": " + show_install_args(c.args));
      run_result r = run(c.args, locale);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.err);
    }
  }
}

}  // namespace
