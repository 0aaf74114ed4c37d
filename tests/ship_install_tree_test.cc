// What cmake --install puts in place, as a distribution package holds it:
// the programs (stripped with --strip), the manual pages, the completion,
// the catalogues and the documents, under the prefix and below DESTDIR, in
// the binary directory and under the names configured. The translator's
// template stays out. And the built programs name no directory of the
// machine that built them.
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

// The section names in IMAGE, an ELF file of the class of EHDR and SHDR
// (empty when it is none).
template <typename Ehdr, typename Shdr>
std::set<std::string> elf_section_names(const std::string& image) {
  std::set<std::string> names;
  if (image.size() < sizeof(Ehdr)) return names;
  const auto* header = reinterpret_cast<const Ehdr*>(image.data());
  if (header->e_shoff == 0 || header->e_shoff > image.size() ||
      header->e_shnum > (image.size() - header->e_shoff) / sizeof(Shdr) ||
      header->e_shstrndx >= header->e_shnum)
    return names;
  const auto* sections = reinterpret_cast<const Shdr*>(image.data() + header->e_shoff);
  const Shdr& strings = sections[header->e_shstrndx];
  for (int i = 0; i < header->e_shnum; i++)
    if (strings.sh_offset + sections[i].sh_name < image.size())
      names.insert(image.c_str() + strings.sh_offset + sections[i].sh_name);
  return names;
}

// The section names of the ELF file at PATH, of either class (empty when it
// is none).
std::set<std::string> elf_sections(const std::string& path) {
  std::string image = read_file(path);
  if (image.size() <= EI_CLASS || image.compare(0, 4, ELFMAG) != 0) return {};
  switch (image[EI_CLASS]) {
    case ELFCLASS64:
      return elf_section_names<Elf64_Ehdr, Elf64_Shdr>(image);
    case ELFCLASS32:
      return elf_section_names<Elf32_Ehdr, Elf32_Shdr>(image);
    default:
      return {};
  }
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

struct install_case {
  const char* name;
  // Settings of a build of its own; the suite's build tree when empty.
  std::vector<std::string> configure;
  std::string prefix;
  bool strip;
  // Where the build of its own installs; the suite's tree installs as it
  // was configured.
  install_layout layout;
};

const install_case install_cases[] = {
    {"Package", {}, "/usr", true, {}},
    {"Developer", {}, "/opt/tessaly", false, {}},
    {"RenamedInOtherDirectory",
     {"-DTESSALY_PROGRAM_PREFIX=t", "-DCMAKE_INSTALL_BINDIR=lib/tessaly/bin"},
     "/usr",
     true,
     {"t", "lib/tessaly/bin", "share/man", "share", "share/locale", "share/doc/tessaly",
      "share/info"}},
};

// Test names show the case's name only.
void PrintTo(const install_case& c, std::ostream* out) { *out << c.name; }

class InstallTree : public testing::TestWithParam<install_case> {
 protected:
  // The build tree to install: the suite's, or one configured and built
  // here with the case's settings (programs and shipped files only).
  std::string build_tree() {
    const install_case& c = GetParam();
    if (c.configure.empty()) return TESSALY_BUILD_DIR;
    std::string build = scratch / "build";
    run_options options;
    options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "HOME=" + scratch.path()};
    std::vector<std::string> args = {"-S", TESSALY_SOURCE_DIR, "-B", build, "-G", "Ninja",
                                     "-DTESSALY_TESTS=OFF", "-DTESSALY_BENCH=OFF"};
    args.insert(args.end(), c.configure.begin(), c.configure.end());
    run_result r = run_program(TESSALY_CMAKE_COMMAND, args, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = run_program(TESSALY_CMAKE_COMMAND, {"--build", build, "--parallel", "4"}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return build;
  }

  temp_dir scratch;
  temp_dir stage;
};

TEST_P(InstallTree, HoldsWhatAPackageShips) {
  const install_case& c = GetParam();
  std::string build = build_tree();
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> extra;
  if (c.strip) extra.push_back("--strip");
  run_result r = install_build(build, stage.path(), c.prefix, extra);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const install_layout layout = c.configure.empty() ? configured_layout() : c.layout;
  const std::string& program_prefix = layout.program_prefix;
  const std::string bin = staged_dir(c.prefix, layout.bindir) + "/" + program_prefix;
  const std::string man = staged_dir(c.prefix, layout.mandir) + "/man1/" + program_prefix;
  const std::string completion = staged_dir(c.prefix, layout.datadir) +
                                 "/bash-completion/completions/" + program_prefix + "install";
  const std::string catalogue =
      staged_dir(c.prefix, layout.localedir) + "/de/LC_MESSAGES/tessaly.mo";
  const std::string docs = staged_dir(c.prefix, layout.docdir) + "/";
  std::map<std::string, mode_t> expected = {
      {bin + "test", 0755},           {bin + "install", 0755},     {man + "test.1", 0644},
      {bin + "[", 0755},              {man + "[.1", 0777},
      {man + "install.1", 0644},      {completion, 0644},          {catalogue, 0644},
      {docs + "LICENSE", 0644},       {docs + "README.md", 0644},  {docs + "AUTHORS", 0644},
  };
  // The info manual, where makeinfo built it.
  if (access((build + "/doc/tessaly.info").c_str(), F_OK) == 0)
    expected[staged_dir(c.prefix, layout.infodir) + "/tessaly.info"] = 0644;
  // Exactly these: nothing else, and nowhere else.
  EXPECT_EQ(files_below(stage.path()), expected);

  for (const std::string program : {"test", "install"}) {
    std::string installed = stage / (bin + program);
    std::set<std::string> sections = elf_sections(installed);
    EXPECT_EQ(sections.count(".text"), 1u) << program;
    if (c.strip) {
      EXPECT_EQ(sections.count(".symtab"), 0u) << program << " keeps its symbol table";
      EXPECT_EQ(sections.count(".debug_info"), 0u) << program << " keeps its debug information";
    } else {
      EXPECT_EQ(read_file(installed), read_file(build + "/bin/" + program)) << program;
    }

    // The pages are named, and name their program, as it is installed.
    std::string page = read_file(stage / (man + program + ".1"));
    EXPECT_EQ(page, read_file(build + "/doc/" + program + ".1")) << program;
    std::string name = program_prefix + program;
    std::string title = name;
    for (char& ch : title) ch = toupper(ch);
    EXPECT_EQ(page.rfind(".TH " + title + " 1 ", 0), 0u) << page.substr(0, 100);
    std::string names = name + (program == "test" ? ", " + program_prefix + "[" : "");
    EXPECT_NE(page.find("\n.SH NAME\n" + names + " \\- "), std::string::npos) << program;
    EXPECT_NE(page.find("\n.SH SYNOPSIS\n.B " + name + "\n"), std::string::npos) << program;
  }
  // The bracket's page is test's, through a link beside it, and the manual
  // reader finds it under the bracket's name.
  char target[256] = "";
  ssize_t n = readlink((stage / (man + "[.1")).c_str(), target, sizeof target - 1);
  EXPECT_EQ(std::string(target, n > 0 ? n : 0), program_prefix + "test.1");
  std::string man_reader = find_on_path("man");
  if (!man_reader.empty()) {
    run_options options;
    options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "HOME=" + scratch.path(),
                   "MANPATH=" + stage / staged_dir(c.prefix, layout.mandir)};
    run_result found = run_program(man_reader, {"-w", program_prefix + "["}, options);
    ASSERT_EQ(found.status, 0) << found.err;
    if (!found.out.empty() && found.out.back() == '\n') found.out.pop_back();
    ASSERT_TRUE(file_exists(found.out)) << found.out;
    EXPECT_EQ(read_file(found.out), read_file(stage / (man + "test.1"))) << found.out;
  }

  // The completion is the source's, bound to the installed name.
  std::string script = read_file(source_file("completion/install.bash"));
  const std::string binding = "\ncomplete -F _tessaly_install install\n";
  size_t at = script.find(binding);
  ASSERT_NE(at, std::string::npos);
  script.replace(at, binding.size(),
                 "\ncomplete -F _tessaly_install " + program_prefix + "install\n");
  EXPECT_EQ(read_file(stage / completion), script);

  EXPECT_EQ(read_file(stage / catalogue), read_file(build + "/po/de/LC_MESSAGES/tessaly.mo"));
  for (const char* doc : {"LICENSE", "README.md", "AUTHORS"})
    EXPECT_EQ(read_file(stage / (docs + doc)), read_file(source_file(doc))) << doc;

  // The installed programs run.
  run_result t =
      run_program(stage / (bin + "test"), {"12345678901234567890123", "-gt", "9"});
  EXPECT_EQ(t.status, 0) << t.err;
  run_result v = run_program(stage / (bin + "install"), {"--version"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(lines_of(v.out).at(0), "install (" + package_setting("PACKAGE_NAME") + ") " +
                                       package_setting("PACKAGE_VERSION"));
}

INSTANTIATE_TEST_SUITE_P(, InstallTree, testing::ValuesIn(install_cases),
                         [](const testing::TestParamInfo<install_case>& info) {
                           return std::string(info.param.name);
                         });

// Recorded source names are relative to the tree: no directory of the
// machine that built the programs is in them.
TEST(BuiltPrograms, NameNoBuildDirectory) {
  // TESSALY_SANITIZED comes with the fault injector's settings (fault.cmake).
#if TESSALY_SANITIZED
  GTEST_SKIP() << "sanitizer checks record absolute source names; shipped builds have none";
#endif
  for (const std::string p : {"test", "install"}) {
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
