#include "copy_options.h"

#include <assert.h>
#include <string.h>
#include <unistd.h>

#include "file_set.h"
#include "memory.h"

bool running_as_root() { return geteuid() == 0; }

void copy_options_init(copy_options* co) {
  memset(co, 0, sizeof *co);
  bool root = running_as_root();
  co->can_chown_any = root;
  co->can_act_as_owner = root;
  // Zero already stands for a rename that succeeded, so "not tried" needs a value of its own.
  co->rename_result = -1;
}

void valid_options(const copy_options* co) {
  // The cast turns a negative value into a huge one, so one comparison covers both ends of the
  // range.
  assert(((unsigned int) (co->backup_type) <= numbered_backups));
  assert(((co->sparse_mode) == SPARSE_NEVER || (co->sparse_mode) == SPARSE_AUTO || (co->sparse_mode) == SPARSE_ALWAYS));
  assert(((co->reflink_mode) == REFLINK_NEVER || (co->reflink_mode) == REFLINK_AUTO || (co->reflink_mode) == REFLINK_ALWAYS));
  assert(!(co->hard_link && co->symbolic_link));
  assert(! (co->reflink_mode == REFLINK_ALWAYS && co->sparse_mode != SPARSE_AUTO));
}

static ht_table* file_set_or_die(ht_hash_fn hash) {
  ht_table* set = file_set_create(hash);
  if (set == nullptr) die_out_of_memory();
  return set;
}

void made_destinations_init(copy_options* co) {
  co->made_destinations = file_set_or_die(file_set_hash_name_inode);
}

void seen_sources_init(copy_options* co) {
  co->seen_sources = file_set_or_die(file_set_hash_inode);
}
