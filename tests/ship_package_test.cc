// The package's settings in lib/package.h are the ones every shipped file
// names: the licence file, the version text, the manual pages and the
// translator's template.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"
#include "ship_support.h"
#include "temp_dir.h"

namespace {

std::string release_year() { return std::to_string(package_number("PACKAGE_RELEASE_YEAR")); }

TEST(Package, LicenceFileMatchesTheSettings) {
  std::string licence = read_file(source_file("LICENSE"));
  std::vector<std::string> lines = lines_of(licence);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], package_setting("PACKAGE_LICENSE_NAME"));
  EXPECT_EQ(lines[1], package_setting("PACKAGE_LICENSE_ADDRESS"));
  EXPECT_EQ(lines[3],
            "Copyright " + release_year() + " " + package_setting("PACKAGE_COPYRIGHT_HOLDER") + ".");
}

// The version text names the package, version, release year and licence of
// the settings, the licence being the one LICENSE holds, and credits the
// authors that AUTHORS names.
TEST(Package, VersionTextMatchesTheSettingsAndTheLicenceFile) {
  run_result r = run_program("install", {"--version"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "install (" + package_setting("PACKAGE_NAME") + ") " +
                          package_setting("PACKAGE_VERSION"));
  EXPECT_EQ(lines[1], "Copyright (C) " + release_year() + " " +
                          package_setting("PACKAGE_COPYRIGHT_HOLDER") + ".");
  std::vector<std::string> licence = lines_of(read_file(source_file("LICENSE")));
  EXPECT_EQ(lines[2], "License " + licence.at(0) + ": <" + licence.at(1) + ">.");
  std::string author = package_setting("PACKAGE_AUTHOR");
  ASSERT_NE(author, "");
  EXPECT_EQ(lines.back(), "Written by " + author + ".");
  EXPECT_NE(read_file(source_file("AUTHORS")).find("(\"Written by " + author + ".\")"),
            std::string::npos);
}

// The manual pages are dated by the release, on the first of its month, in
// the form the manual tools read (year-month-day).
TEST(Package, ManualPagesCarryTheReleaseDate) {
  int month = package_number("PACKAGE_RELEASE_MONTH");
  ASSERT_GE(month, 1);
  ASSERT_LE(month, 12);
  char date[32];
  snprintf(date, sizeof date, " 1 \"%s-%02d-01\" ", release_year().c_str(), month);
  for (const char* page : {"doc/test.1", "doc/install.1"}) {
    std::string first = lines_of(read_file(build_file(page))).at(0);
    EXPECT_NE(first.find(date), std::string::npos) << first;
  }
}

// The template names the package and version, and is dated by the release,
// not by the build.
TEST(Package, TemplateNamesThePackageAndVersion) {
  std::string pot = read_file(TESSALY_POT_FILE);
  EXPECT_NE(pot.find("\"Project-Id-Version: " + package_setting("PACKAGE_NAME") + " " +
                     package_setting("PACKAGE_VERSION") + "\\n\""),
            std::string::npos);
  char month[3];
  snprintf(month, sizeof month, "%02d", package_number("PACKAGE_RELEASE_MONTH"));
  EXPECT_NE(pot.find("\"POT-Creation-Date: " + release_year() + "-" + month + "-01 00:00+0000\\n\""),
            std::string::npos)
      << pot.substr(0, 600);
}

}  // namespace
