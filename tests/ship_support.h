// Shared by the tests of what is shipped: the source and build trees, and
// the tools those tests run.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

// The file under the top of the source tree or the build tree.
inline std::string source_file(const std::string& name) {
  return std::string(TESSALY_SOURCE_DIR) + "/" + name;
}
inline std::string build_file(const std::string& name) {
  return std::string(TESSALY_BUILD_DIR) + "/" + name;
}

// Whether a file of any type is at PATH.
inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The full name of program NAME found through PATH, or "" when there is none.
inline std::string find_on_path(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The lines of TEXT, without their newlines.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The value of the definition NAME in lib/package.h (a string literal).
inline std::string package_setting(const std::string& name) {
  std::string prefix = "#define " + name + " \"";
  for (const std::string& line : lines_of(read_file(source_file("lib/package.h"))))
    if (line.rfind(prefix, 0) == 0 && line.back() == '"')
      return line.substr(prefix.size(), line.size() - prefix.size() - 1);
  return "";
}

// The value of the definition NAME in lib/package.h (a number), or -1.
inline int package_number(const std::string& name) {
  std::string prefix = "#define " + name + " ";
  for (const std::string& line : lines_of(read_file(source_file("lib/package.h"))))
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() &&
        line.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
      return std::stoi(line.substr(prefix.size()));
  return -1;
}

// Installs the build tree BUILD below DESTDIR with PREFIX, as a package
// recipe does; EXTRA are further arguments of cmake --install.
inline run_result install_build(const std::string& build, const std::string& destdir,
                                const std::string& prefix,
                                const std::vector<std::string>& extra = {}) {
  run_options options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "DESTDIR=" + destdir};
  std::vector<std::string> args = {"--install", build, "--prefix", prefix};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program(TESSALY_CMAKE_COMMAND, args, options);
}

// Where cmake --install puts a build tree's files and under which names:
// the prefix of the program names, and the directories, each relative to
// the installation prefix or absolute.
struct install_layout {
  std::string program_prefix;
  std::string bindir, mandir, datadir, localedir, docdir, infodir;
};

// The layout the suite's own build tree was configured with.
inline install_layout configured_layout() {
  return {TESSALY_INSTALLED_PROGRAM_PREFIX, TESSALY_INSTALL_BINDIR, TESSALY_INSTALL_MANDIR,
          TESSALY_INSTALL_DATADIR,          TESSALY_INSTALL_LOCALEDIR, TESSALY_INSTALL_DOCDIR,
          TESSALY_INSTALL_INFODIR};
}

// The place of DIR (a directory of a layout) installed with PREFIX, as a
// path below DESTDIR, without a leading slash.
inline std::string staged_dir(const std::string& prefix, const std::string& dir) {
  std::string path = dir.rfind('/', 0) == 0 ? dir : prefix + "/" + dir;
  size_t start = path.find_first_not_of('/');
  return start == std::string::npos ? "" : path.substr(start);
}

// The items of a left column such as "-g, --group=GROUP" or "none, off".
inline void add_items(const std::string& column, std::set<std::string>& items) {
  size_t start = 0;
  while (start < column.size()) {
    size_t end = column.find(", ", start);
    if (end == std::string::npos) end = column.size();
    items.insert(column.substr(start, end - start));
    start = end + 2;
  }
}

// The options (as "--group=GROUP") and the backup control words that the
// help of the built install lists.
inline void install_help_items(std::set<std::string>& options, std::set<std::string>& words) {
  run_result help = run_program("install", {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  bool in_values = false;
  for (const std::string& line : lines_of(help.out)) {
    if (line.find("Here are the values:") != std::string::npos) in_values = true;
    if (line.rfind("  -", 0) == 0 || line.rfind("      --", 0) == 0) {
      size_t start = line.find('-');
      add_items(line.substr(start, line.find("  ", start) - start), options);
    } else if (in_values && line.size() > 2 && line.rfind("  ", 0) == 0 && islower(line[2])) {
      add_items(line.substr(2, line.find("  ", 2) - 2), words);
    }
  }
}

// Configures a build tree of the sources at BUILD with the programs and
// shipped files only (no tests, no benchmarks) and SETTINGS; the manual
// pages are written already then.
inline run_result configure_tree(const std::string& build, const std::vector<std::string>& settings,
                                 const std::string& source = TESSALY_SOURCE_DIR) {
  run_options options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "HOME=" + build};
  std::vector<std::string> args = {"-S", source, "-B", build, "-G", "Ninja",
                                   "-DTESSALY_TESTS=OFF", "-DTESSALY_BENCH=OFF"};
  args.insert(args.end(), settings.begin(), settings.end());
  return run_program(TESSALY_CMAKE_COMMAND, args, options);
}

// Builds TARGETS (all when empty) of the configured tree BUILD.
inline run_result build_tree_targets(const std::string& build,
                                     const std::vector<std::string>& targets = {}) {
  run_options options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "HOME=" + build};
  std::vector<std::string> args = {"--build", build, "--parallel", "4"};
  for (const std::string& t : targets) {
    args.push_back("--target");
    args.push_back(t);
  }
  return run_program(TESSALY_CMAKE_COMMAND, args, options);
}
