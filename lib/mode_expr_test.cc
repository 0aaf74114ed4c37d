/*
 * Checks mode expressions in two stages: the compiled entries themselves, and the mode and named
 * bits that result from applying them. The table compiles each expression and applies it to a file
 * or directory; other cases look at single entries, rejected texts and the largest numbers.
 */
#include "mode_expr.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

namespace {

// The compiled array comes from malloc, so the default delete would not match it.
struct free_deleter {
  void operator()(void* p) const { free(p); }
};
using compiled = std::unique_ptr<mode_op, free_deleter>;

TEST(ModeExpr, AppliedTable) {
  struct row {
    const char* expr;
    mode_t old_mode;
    bool is_dir;
    // Limits only clauses without class letters: "+w" with 022 adds 0222 & ~022 = 0200, so 0444
    // becomes 0644.
    mode_t umask_value;
    // For "755" on a directory at 06711, the set-ID bits are not named and so are kept: 06000 |
    // 0755 = 06755. On a file the same text gives 0755.
    mode_t expected;
    // Bits the expression decided, even where the mode did not change.
    mode_t named;
  } rows[] = {
      // As install compiles -m: from 0, empty umask, as file and directory.
      {"755", 0, false, 0, 0755, 07777},
      {"755", 0, true, 0, 0755, 01777},
      {"4755", 0, true, 0, 04755, 05777},
      {"00755", 0, true, 0, 0755, 07777},
      {"u=rwx,go=rx", 0, true, 0, 0755, 01777},
      {"=755", 0, true, 0, 0755, 07777},
      {"+x", 0, true, 0, 0111, 0111},
      {"a+X", 0, false, 0, 0, 0},
      {"a+X", 0, true, 0, 0111, 0111},
      {"u+rw,g=u", 0, false, 0, 0660, 02670},
      {"u+rw,g=u", 0, true, 0, 0660, 0670},
      {"g+s", 0, false, 0, 02000, 02000},
      {"g+s", 0, true, 0, 02000, 02000},
      {"=", 0, false, 0, 0, 07777},
      {"=", 0, true, 0, 0, 01777},
      // A directory's set-id bits survive unless the expression names them.
      {"755", 06711, true, 0, 06755, 01777},
      {"755", 06711, false, 0, 0755, 07777},
      {"00755", 06711, true, 0, 0755, 07777},
      {"=rwx", 06000, true, 022, 06755, 01777},
      {"u=rwx,go=", 02755, true, 0, 02700, 01777},
      {"g-s", 02755, true, 0, 0755, 02000},
      {"u+s,g-s", 02755, true, 0, 04755, 06000},
      // Without class letters the umask limits the operation; with them not.
      {"+w", 0444, false, 022, 0644, 0200},
      {"a+w", 0444, false, 022, 0666, 0222},
      {"=rwx", 0, false, 027, 0750, 07777},
      {"-w", 0666, false, 022, 0466, 0200},
      // X adds execute to an already executable file, only where asked.
      {"a+X", 0600, false, 0, 0600, 0},
      {"go+X", 0700, false, 0, 0711, 011},
      // Copy letters take the class's current bits.
      {"go=u", 0750, false, 0, 0777, 03077},
      {"u=o", 0705, false, 0, 0505, 04700},
      {"o-g", 0757, false, 0, 0752, 05},
      // Several groups in a clause, several clauses, sticky bit.
      {"u=rw+x-w", 0, false, 0, 0500, 04700},
      {"a=r,u+w,+t", 0, false, 0, 01644, 07777},
      {"ug=rwx,o-rwx", 0777, false, 0, 0770, 06777},
      {"+755", 01000, true, 0, 01755, 0755},
      // Only the twelve permission bits of the old mode count.
      {"+x", 0100644, false, 0, 0755, 0111},
  };
  for (const row& r : rows) {
    compiled ops(parse_mode_expr(r.expr));
    ASSERT_NE(ops, nullptr) << r.expr;
    // Has bits above 07777, so a value that was never stored fails the comparison.
    mode_t named = 0123456;
    mode_t result = apply_mode_expr(r.old_mode, r.is_dir, r.umask_value, ops.get(), &named);
    EXPECT_EQ(result, r.expected) << r.expr << " from " << std::oct << r.old_mode
                                  << (r.is_dir ? " dir" : " file");
    EXPECT_EQ(named, r.named) << r.expr << " from " << std::oct << r.old_mode
                              << (r.is_dir ? " dir" : " file");
  }
}

TEST(ModeExpr, CompiledEntries) {
  compiled numeric(parse_mode_expr("2755"));
  ASSERT_NE(numeric, nullptr);
  const mode_op* n = numeric.get();
  EXPECT_EQ(n[0].oper, '=');
  EXPECT_EQ(n[0].kind, kind_plain);
  EXPECT_EQ(n[0].who_mask, 07777u);
  EXPECT_EQ(n[0].perm_bits, 02755u);
  // Four digits name a set-ID bit only when it is set: 02000 | 01777 = 03777.
  EXPECT_EQ(n[0].named_bits, 03777u);
  EXPECT_EQ(n[1].kind, kind_end);

  compiled symbolic(parse_mode_expr("go+rX,u=g"));
  ASSERT_NE(symbolic, nullptr);
  const mode_op* s = symbolic.get();
  EXPECT_EQ(s[0].oper, '+');
  EXPECT_EQ(s[0].kind, kind_x_if_any);
  // g contributes 02070 and o 01007, so the classes carry their set-group-ID and sticky bits.
  EXPECT_EQ(s[0].who_mask, 03077u);
  // X adds no bits here; it only sets the kind, as its effect depends on the mode it is applied
  // to.
  EXPECT_EQ(s[0].perm_bits, 0444u);
  EXPECT_EQ(s[0].named_bits, 044u);
  EXPECT_EQ(s[1].oper, '=');
  EXPECT_EQ(s[1].kind, kind_copy);
  EXPECT_EQ(s[1].who_mask, 04700u);
  // For a copy these bits select the source class, here the group, and are not permissions to
  // grant.
  EXPECT_EQ(s[1].perm_bits, 070u);
  EXPECT_EQ(s[2].kind, kind_end);
}

// Among the reasons for rejection: a value above 07777, a number after class letters ("u=755"), a
// copy letter followed by more ("u=gr") and an empty clause. The last text fails only in its
// second clause, after an operation was already stored.
TEST(ModeExpr, InvalidTexts) {
  const char* texts[] = {
      "",          "8",       "010000",   "7778",      "u",      "u+x,",
      ",u+x",      "u=rwx,,g=r", "u=gr",  "u=755",     "+755-111", "+755x",
      "+rwz",      "a",       "ugo",      "u+x,g",     "x",      "u+x g+x",
      "+07777,+010000",
  };
  for (const char* text : texts) {
    compiled ops(parse_mode_expr(text));
    EXPECT_EQ(ops, nullptr) << '"' << text << '"';
  }
}

// The limit is on the value, not on the digit count, so leading zeros are accepted. Both forms
// name all twelve bits: one because both set-ID bits are set, the other by its length.
TEST(ModeExpr, LargestNumbersAreValid) {
  compiled four(parse_mode_expr("7777"));
  compiled many(parse_mode_expr("0000007777"));
  ASSERT_NE(four, nullptr);
  ASSERT_NE(many, nullptr);
  mode_t named;
  EXPECT_EQ(apply_mode_expr(0, true, 0, four.get(), &named), 07777u);
  EXPECT_EQ(named, 07777u);
  EXPECT_EQ(apply_mode_expr(0, true, 0, many.get(), &named), 07777u);
  EXPECT_EQ(named, 07777u);
}

}  // namespace
