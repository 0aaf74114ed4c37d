// The options record: its defaults and the consistency check that guards
// every copy_path call.
#include "copy_options.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "copy_job.h"
#include "copy_path.h"
#include "engine_run.h"
#include "in_child.h"
#include "run_program.h"

namespace {

using testing::HasSubstr;

// A record that passes every check.
copy_options valid_record() {
  // The mode for holes is the one field that needs a value: zero passes the other checks but is no
  // valid sparse_mode.
  copy_options x;
  copy_options_init(&x);
  x.sparse_mode = SPARSE_AUTO;
  return x;
}

// The record is what these calls are about: copy_path checks it before it uses the names. The
// absolute dst_relname makes the unset directory descriptor irrelevant.
void call_copy_path(const copy_options& x) {
  copy_path({.src_name = "/nonexistent/a", .dst_name = "/nonexistent/b",
             .dst_relname = "/nonexistent/b", .x = &x});
}

}  // namespace

TEST(CopyOptionsInit, ClearsEveryFieldAndSetsThePrivilegeFlags) {
  copy_options x;
  // Fills the record with nonzero bytes first, since a field that initialisation missed could
  // otherwise be zero by chance.
  memset(&x, 0x5a, sizeof x);
  copy_options_init(&x);
  EXPECT_EQ(x.backup_type, no_backups);
  EXPECT_EQ(static_cast<int>(x.sparse_mode), 0);
  EXPECT_EQ(static_cast<int>(x.reflink_mode), 0);
  EXPECT_EQ(x.explicit_mode, 0u);
  EXPECT_FALSE(x.verbose_output || x.remove_dest_first || x.copy_data || x.last_operand);
  EXPECT_EQ(x.new_file_context, nullptr);
  EXPECT_EQ(x.made_destinations, nullptr);
  EXPECT_EQ(x.seen_sources, nullptr);
  EXPECT_EQ(x.rename_result, -1);
  // Set for the super-user only; the child below shows them clear.
  EXPECT_EQ(x.can_chown_any, geteuid() == 0);
  EXPECT_EQ(x.can_act_as_owner, geteuid() == 0);

  // Packs both flags into one exit value, 1 for can_chown_any and 2 for can_act_as_owner. Zero
  // proves both clear even when the tests themselves run as the super-user.
  int flags = run_in_child([] {
    become_nobody();
    copy_options y;
    copy_options_init(&y);
    return (y.can_chown_any ? 1 : 0) | (y.can_act_as_owner ? 2 : 0);
  });
  EXPECT_EQ(flags, 0);
}

// The conditions are the literal text of the assertions in valid_options, which assert prints.
// Changing even the spacing there means changing the row here.
TEST(ValidOptionsDeathTest, EachCheckNamesItsCondition) {
  struct row {
    const char* what;
    void (*spoil)(copy_options&);
    const char* condition;
  } rows[] = {
      {"only initialised", [](copy_options& x) { x.sparse_mode = sparse_mode(0); },
       "((co->sparse_mode) == SPARSE_NEVER || (co->sparse_mode) == SPARSE_AUTO || "
       "(co->sparse_mode) == SPARSE_ALWAYS)"},
      {"backup type 4", [](copy_options& x) { x.backup_type = backup_type(4); },
       "((unsigned int) (co->backup_type) <= numbered_backups)"},
      {"reflink mode 3", [](copy_options& x) { x.reflink_mode = reflink_mode(3); },
       "((co->reflink_mode) == REFLINK_NEVER || (co->reflink_mode) == REFLINK_AUTO || "
       "(co->reflink_mode) == REFLINK_ALWAYS)"},
      {"both link kinds",
       [](copy_options& x) { x.hard_link = x.symbolic_link = true; },
       "!(co->hard_link && co->symbolic_link)"},
      {"clone always without hole detection",
       [](copy_options& x) {
         x.reflink_mode = REFLINK_ALWAYS;
         x.sparse_mode = SPARSE_NEVER;
       },
       "! (co->reflink_mode == REFLINK_ALWAYS && co->sparse_mode != SPARSE_AUTO)"},
      {"clone always with zero runs as holes",
       [](copy_options& x) {
         // Each mode is valid by itself, so the range checks pass and only the last assertion, on
         // the combination, can fail.
         x.reflink_mode = REFLINK_ALWAYS;
         x.sparse_mode = SPARSE_ALWAYS;
       },
       "! (co->reflink_mode == REFLINK_ALWAYS && co->sparse_mode != SPARSE_AUTO)"},
      // The first check that fails is the one reported.
      {"backup type and sparse mode both bad",
       [](copy_options& x) {
         x.backup_type = backup_type(4);
         x.sparse_mode = sparse_mode(0);
       },
       "((unsigned int) (co->backup_type) <= numbered_backups)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    copy_options x = valid_record();
    r.spoil(x);
    // The death check runs its statement in a child process, so the abort does not end the test.
    // The backquote and apostrophe are the C library's own quoting of the condition.
    EXPECT_DEATH(valid_options(&x),
                 testing::AllOf(HasSubstr("src/copy"), HasSubstr("valid_options"),
                                HasSubstr(std::string("`") + r.condition + "'")));
    // The same record must also stop copy_path, which shows that the check guards the entry and
    // not just direct callers.
    EXPECT_DEATH(call_copy_path(x), HasSubstr(r.condition));
  }
}

TEST(ValidOptions, ConsistentRecordsPass) {
  copy_options x = valid_record();
  x.reflink_mode = REFLINK_ALWAYS;  // with SPARSE_AUTO
  valid_options(&x);
  x.hard_link = true;
  // The largest value that the range check admits. A hard link request is fine too, as long as
  // symbolic_link stays clear.
  x.backup_type = numbered_backups;
  valid_options(&x);
  copy_options y = install_record();
  valid_options(&y);
}
