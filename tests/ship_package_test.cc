// The package's settings in lib/package.h are the ones every shipped file
// names: the licence file and the translator's template.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"
#include "ship_support.h"
#include "temp_dir.h"

namespace {

TEST(Package, LicenceFileMatchesTheSettings) {
  std::string licence = read_file(source_file("LICENSE"));
  std::vector<std::string> lines = lines_of(licence);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], package_setting("PACKAGE_LICENSE_NAME"));
  EXPECT_EQ(lines[1], package_setting("PACKAGE_LICENSE_ADDRESS"));
  std::string year;
  for (const std::string& line : lines_of(read_file(source_file("lib/package.h"))))
    if (line.rfind("#define PACKAGE_COPYRIGHT_YEAR ", 0) == 0) year = line.substr(31);
  EXPECT_EQ(lines[3], "Copyright " + year + " " + package_setting("PACKAGE_COPYRIGHT_HOLDER") + ".");
}

// The version text names the package, version and licence of the settings,
// the licence being the one LICENSE holds.
TEST(Package, VersionTextMatchesTheSettingsAndTheLicenceFile) {
  run_result r = run_program("install", {"--version"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "install (" + package_setting("PACKAGE_NAME") + ") " +
                          package_setting("PACKAGE_VERSION"));
  std::vector<std::string> licence = lines_of(read_file(source_file("LICENSE")));
  EXPECT_EQ(lines[2], "License " + licence.at(0) + ": <" + licence.at(1) + ">.");
  EXPECT_EQ(lines.back(), "Written by " + package_setting("PACKAGE_AUTHOR") + ".");
}

TEST(Package, TemplateNamesThePackageAndVersion) {
  std::string pot = read_file(TESSALY_POT_FILE);
  EXPECT_NE(pot.find("\"Project-Id-Version: " + package_setting("PACKAGE_NAME") + " " +
                     package_setting("PACKAGE_VERSION") + "\\n\""),
            std::string::npos);
}

}  // namespace
