// The package's settings in lib/package.h are the ones every shipped file
// names: the licence file and the translator's template.
#include <gtest/gtest.h>

#include <string>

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

TEST(Package, TemplateNamesThePackageAndVersion) {
  std::string pot = read_file(TESSALY_POT_FILE);
  EXPECT_NE(pot.find("\"Project-Id-Version: " + package_setting("PACKAGE_NAME") + " " +
                     package_setting("PACKAGE_VERSION") + "\\n\""),
            std::string::npos);
}

}  // namespace
