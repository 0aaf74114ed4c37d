// The info manual: installed where info finds it, with the nodes that the
// help points to and a directory entry for each program, and naming the
// installed programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "ship_support.h"
#include "temp_dir.h"

namespace {

const char* const no_manual =
    "no info manual was built (makeinfo, package texinfo, was not found, or TESSALY_INFO=OFF)";

// Node NODE of the manual FILE as info shows it, reading nothing else: no
// directory of the machine is searched.
run_result info_node(const std::string& info, const std::string& file, const std::string& node,
                     const temp_dir& home) {
  run_options options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "HOME=" + home.path(),
                 "INFOPATH=" + home.path()};
  return run_program(info, {"-f", file, "-n", node, "-o", "-"}, options);
}

// The manual and node that the last line of install's help names, from
// "... info '(MANUAL) NODE'".
std::pair<std::string, std::string> help_reference() {
  run_result help = run_program("install", {"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  std::string last = lines_of(help.out).back();
  size_t open = last.find("'("), close = last.find(") ", open);
  if (open == std::string::npos || close == std::string::npos || last.back() != '\'') {
    ADD_FAILURE() << last;
    return {};
  }
  return {last.substr(open + 2, close - open - 2),
          last.substr(close + 2, last.size() - close - 3)};
}

// The node that install's help names, and test's node, are reached in the
// tree a package installs, and show their program's synopsis; the top node
// names the package and version.
TEST(InfoManual, NodesOfTheHelpAreReachedInTheInstalledTree) {
  if (!file_exists(build_file("doc/tessaly.info"))) GTEST_SKIP() << no_manual;
  std::string info = find_on_path("info");
  if (info.empty()) GTEST_SKIP() << "info (package info) is needed to read the manual";
  temp_dir stage, home;
  run_result r = install_build(TESSALY_BUILD_DIR, stage.path(), "/usr");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto [manual, install_node] = help_reference();
  ASSERT_EQ(install_node, "install invocation");
  const std::string own = configured_layout().program_prefix;
  std::string file =
      stage / (staged_dir("/usr", configured_layout().infodir) + "/" + manual + ".info");
  ASSERT_TRUE(file_exists(file)) << file;

  struct node_case {
    std::string node, shows;
  } cases[] = {
      {install_node, "     " + own + "install [OPTION]... -d DIRECTORY...\n"},
      {"test invocation", "     " + own + "[ EXPRESSION ]\n"},
      {"Top", package_setting("PACKAGE_NAME") + " (version " +
                  package_setting("PACKAGE_VERSION") + ","},
  };
  for (const node_case& c : cases) {
    run_result shown = info_node(info, file, c.node, home);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "") << c.node;
    EXPECT_EQ(shown.out.rfind("File: " + manual + ".info,  Node: " + c.node + ",", 0), 0u)
        << shown.out.substr(0, 200);
    EXPECT_NE(shown.out.find(c.shows), std::string::npos) << c.node;
  }
}

// Installed for this machine (no DESTDIR), the manual's directory entries
// go into the info directory's index: one for the manual and one for each
// program and for test's second name, leading to its node.
TEST(InfoManual, InstallingAddsTheDirectoryEntries) {
  if (!file_exists(build_file("doc/tessaly.info"))) GTEST_SKIP() << no_manual;
  if (find_on_path("install-info").empty())
    GTEST_SKIP() << "install-info (package install-info) is needed to write the index";
  const install_layout layout = configured_layout();
  if (layout.infodir.rfind('/', 0) == 0)
    GTEST_SKIP() << "the info directory " << layout.infodir << " is outside any prefix";
  temp_dir prefix;
  run_options options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  run_result r = run_program(TESSALY_CMAKE_COMMAND,
                             {"--install", TESSALY_BUILD_DIR, "--prefix", prefix.path()}, options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string dir = prefix / (layout.infodir + "/dir");
  ASSERT_TRUE(file_exists(dir)) << "no index was written";
  std::string index = read_file(dir);
  for (const std::string& entry :
       {std::string("* Tessaly: (tessaly)."),
        "* " + layout.program_prefix + "test: (tessaly)test invocation.",
        "* " + layout.program_prefix + "[: (tessaly)test invocation.",
        "* " + layout.program_prefix + "install: (tessaly)install invocation."})
    EXPECT_NE(index.find(entry), std::string::npos) << entry << "\n" << index;
}

// The words of an info text that name a program as a command: quoted or
// standing alone, and not the start of a node name "... invocation".
size_t command_mentions(const std::string& text, const std::string& program) {
  std::vector<std::string> words;
  size_t i = 0;
  const char* blanks = " \n\t\x1f\x7f";
  while ((i = text.find_first_not_of(blanks, i)) != std::string::npos) {
    size_t end = std::min(text.find_first_of(blanks, i), text.size());
    std::string w = text.substr(i, end - i);
    for (const std::string open : {"\u2018", "'", "(", "*"})
      while (w.rfind(open, 0) == 0) w.erase(0, open.size());
    bool trimmed = true;
    while (trimmed && !w.empty()) {
      trimmed = false;
      for (const std::string close : {"\u2019", "'", ".", ",", ":", ";", ")"})
        if (w.size() >= close.size() && w.compare(w.size() - close.size(), close.size(), close) == 0) {
          w.resize(w.size() - close.size());
          trimmed = true;
        }
    }
    words.push_back(w);
    i = end;
  }
  size_t count = 0;
  for (size_t k = 0; k < words.size(); k++)
    if (words[k] == program && (k + 1 == words.size() || words[k + 1] != "invocation")) count++;
  return count;
}

// With a program prefix the manual names the installed programs in every
// example and mention, as often as the suite's manual names its own (plain
// unless the suite's build has a prefix too), and the plain names only in
// the node names that the help points to.
TEST(InfoManual, PrefixedManualNamesOnlyTheInstalledPrograms) {
  if (!file_exists(build_file("doc/tessaly.info"))) GTEST_SKIP() << no_manual;
  // A release's manual serves builds without makeinfo; a prefix needs it.
  if (find_on_path("makeinfo").empty())
    GTEST_SKIP() << "makeinfo (package texinfo) is needed to build the manual with a prefix";
  temp_dir scratch;
  std::string build = scratch / "build";
  run_result r = configure_tree(build, {"-DTESSALY_PROGRAM_PREFIX=t"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = build_tree_targets(build, {"info_manual"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string prefixed = read_file(build + "/doc/tessaly.info");
  std::string own = read_file(build_file("doc/tessaly.info"));
  const std::string own_prefix = configured_layout().program_prefix;
  for (const std::string program : {"test", "install", "["}) {
    EXPECT_EQ(command_mentions(prefixed, program), 0u) << program;
    EXPECT_EQ(command_mentions(prefixed, "t" + program),
              command_mentions(own, own_prefix + program))
        << program;
    EXPECT_GE(command_mentions(own, own_prefix + program), 5u) << program;
  }
  EXPECT_NE(prefixed.find("* tinstall: (tessaly)install invocation."), std::string::npos);
}

}  // namespace
