/*
 * Checks the lookups against two lists: the backup words used by the program and a small colour
 * list built to provoke clashes. Expected results are indexes into the word list, not values, so
 * reordering a list changes them.
 */
#include "argument_match.h"

#include <gtest/gtest.h>

#include "backup_type.h"

namespace {

// "g" stands last on purpose: green and gray have already made the search ambiguous by the time
// the exact match is reached.
const char* const color_words[] = {"red", "rouge", "green", "gray", "grey", "g", nullptr};
const int color_values[] = {1, 1, 2, 3, 3, 4};

ptrdiff_t match_color(const char* arg) {
  return match_argument(arg, color_words, color_values, sizeof color_values[0]);
}

}  // namespace

// "Simple" fails because case counts, and "simplex" because an argument may shorten a word but not
// extend it.
TEST(MatchArgument, BackupWords) {
  struct row {
    const char* arg;
    ptrdiff_t expected;
  } rows[] = {
      {"none", 0}, {"no", 0},  {"o", 1},         {"off", 1},     {"s", 2},
      {"ne", 3},   {"e", 4},   {"ni", 5},        {"nu", 6},      {"t", 7},
      {"n", -2},   {"x", -1},  {"nonexist", -1}, {"Simple", -1}, {"simplex", -1},
  };
  for (const row& r : rows)
    EXPECT_EQ(match_argument(r.arg, backup_words, backup_types, sizeof backup_types[0]),
              r.expected)
        << r.arg;
}

TEST(MatchArgument, ExactWordsAbbreviationsAndSynonyms) {
  EXPECT_EQ(match_color("g"), 5);    // exact, though earlier words start with it
  EXPECT_EQ(match_color("gr"), -2);  // green and gray differ
  EXPECT_EQ(match_color("gre"), -2);
  EXPECT_EQ(match_color("r"), 0);    // red and rouge are synonyms: the first wins
  EXPECT_EQ(match_color("ro"), 1);
  EXPECT_EQ(match_color("gra"), 3);
  EXPECT_EQ(match_color("grey"), 4);
  // Without values every second candidate is a conflict.
  EXPECT_EQ(match_argument("r", color_words, nullptr, 0), -2);
  // The exact match returns before the missing values could matter.
  EXPECT_EQ(match_argument("gray", color_words, nullptr, 0), 3);
}

TEST(MatchArgument, ExactMatchingAndValueLookup) {
  EXPECT_EQ(match_argument_exact("g", color_words), 5);
  // "gre" begins both green and grey, but a prefix counts for nothing here.
  EXPECT_EQ(match_argument_exact("gre", color_words), -1);
  EXPECT_EQ(match_argument_exact("grey", color_words), 4);

  int gray = 3, missing = 9;
  // gray and grey both have value 3; the earlier word is returned.
  EXPECT_STREQ(argument_for_value(&gray, color_words, color_values, sizeof gray), "gray");
  EXPECT_EQ(argument_for_value(&missing, color_words, color_values, sizeof missing), nullptr);
  backup_type t = numbered_backups;
  EXPECT_STREQ(argument_for_value(&t, backup_words, backup_types, sizeof t), "numbered");
}
