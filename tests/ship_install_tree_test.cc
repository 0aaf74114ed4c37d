// What cmake --install puts in place: the programs (stripped when a package
// is built), the manual pages, the completion and the translator's
// template, under the prefix and below DESTDIR. And the built programs name
// no directory of the machine that built them.
#include <elf.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"
#include "ship_support.h"
#include "temp_dir.h"

namespace {

// The section names of the ELF file at PATH (empty when it is none).
std::set<std::string> elf_sections(const std::string& path) {
  std::string image = read_file(path);
  std::set<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, 4, ELFMAG) != 0) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shoff == 0 ||
      header->e_shoff + header->e_shnum * sizeof(Elf64_Shdr) > image.size() ||
      header->e_shstrndx >= header->e_shnum)
    return names;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  const Elf64_Shdr& strings = sections[header->e_shstrndx];
  for (int i = 0; i < header->e_shnum; i++)
    if (strings.sh_offset + sections[i].sh_name < image.size())
      names.insert(image.c_str() + strings.sh_offset + sections[i].sh_name);
  return names;
}

// Every file below ROOT (not directories), relative to it, with its mode.
std::map<std::string, mode_t> files_below(const std::string& root) {
  static std::map<std::string, mode_t>* found;
  static size_t root_length;
  std::map<std::string, mode_t> result;
  found = &result;
  root_length = root.size();
  nftw(root.c_str(),
       [](const char* p, const struct stat* st, int type, FTW*) {
         if (type == FTW_F || type == FTW_SL) (*found)[p + root_length + 1] = st->st_mode & 07777;
         return 0;
       },
       16, FTW_PHYS);
  return result;
}

// Installs the build tree below DESTDIR with PREFIX in configuration CONFIG.
run_result install_build(const std::string& destdir, const std::string& prefix,
                         const std::string& config) {
  run_options options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "DESTDIR=" + destdir};
  return run_program(TESSALY_CMAKE_COMMAND,
                     {"--install", TESSALY_BUILD_DIR, "--prefix", prefix, "--config", config},
                     options);
}

const std::vector<std::string> programs = {"test", "install"};

TEST(InstallTree, PackagerBuildIsStrippedAndComplete) {
  temp_dir stage;
  run_result r = install_build(stage.path(), "/usr", "Release");
  ASSERT_EQ(r.status, 0) << r.err;

  std::map<std::string, mode_t> expected = {
      {"usr/bin/test", 0755},
      {"usr/bin/install", 0755},
      {"usr/share/man/man1/test.1", 0644},
      {"usr/share/man/man1/install.1", 0644},
      {"usr/share/bash-completion/completions/install", 0644},
      {"usr/share/tessaly/tessaly.pot", 0644},
  };
  std::map<std::string, mode_t> installed = files_below(stage.path());
  for (const auto& [file, mode] : expected) {
    ASSERT_EQ(installed.count(file), 1u) << file;
    EXPECT_EQ(installed[file], mode) << file;
  }
  // Nothing lands outside the prefix.
  for (const auto& [file, mode] : installed) EXPECT_EQ(file.rfind("usr/", 0), 0u) << file;

  for (const std::string& p : programs) {
    std::set<std::string> sections = elf_sections(stage / ("usr/bin/" + p));
    EXPECT_EQ(sections.count(".text"), 1u) << p;
    EXPECT_EQ(sections.count(".symtab"), 0u) << p << " keeps its symbol table";
    EXPECT_EQ(sections.count(".debug_info"), 0u) << p << " keeps its debug information";
  }
  // The installed files are the ones built.
  EXPECT_EQ(read_file(stage / "usr/share/man/man1/install.1"), read_file(build_file("doc/install.1")));
  EXPECT_EQ(read_file(stage / "usr/share/bash-completion/completions/install"),
            read_file(source_file("completion/install.bash")));

  // The installed programs run.
  run_result t = run_program(stage / "usr/bin/test", {"12345678901234567890123", "-gt", "9"});
  EXPECT_EQ(t.status, 0) << t.err;
  run_result v = run_program(stage / "usr/bin/install", {"--version"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(lines_of(v.out).at(0), "install (" + package_setting("PACKAGE_NAME") + ") " +
                                       package_setting("PACKAGE_VERSION"));
}

// A build for developers keeps its symbols; the prefix is the one given.
TEST(InstallTree, OtherConfigurationsAndPrefixes) {
  temp_dir stage;
  run_result r = install_build(stage.path(), "/opt/tessaly", "RelWithDebInfo");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& p : programs) {
    std::string installed = stage / ("opt/tessaly/bin/" + p);
    EXPECT_EQ(elf_sections(installed), elf_sections(built_program(p))) << p;
    EXPECT_EQ(read_file(installed), read_file(built_program(p))) << p;
  }
  EXPECT_EQ(files_below(stage.path()).count("opt/tessaly/share/man/man1/test.1"), 1u);
}

// Recorded source names are relative to the tree: no directory of the
// machine that built the programs is in them.
TEST(BuiltPrograms, NameNoBuildDirectory) {
  // TESSALY_SANITIZED comes with the fault injector's settings (fault.cmake).
#if TESSALY_SANITIZED
  GTEST_SKIP() << "sanitizer checks record absolute source names; shipped builds have none";
#endif
  for (const std::string& p : programs) {
    std::string image = read_file(built_program(p));
    EXPECT_EQ(image.find(TESSALY_SOURCE_DIR "/"), std::string::npos) << p;
    EXPECT_EQ(image.find(TESSALY_BUILD_DIR), std::string::npos) << p;
  }
  if (elf_sections(built_program("test")).count(".debug_info") == 0)
    GTEST_SKIP() << "this build has no debug information to look at";
  std::string test_image = read_file(built_program("test"));
  EXPECT_NE(test_image.find("src/test/main.cc"), std::string::npos)
      << "the debug information names the sources relative to the tree";
}

}  // namespace
