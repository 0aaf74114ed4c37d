#include "install_copy_options.h"

void install_copy_options_init(copy_options* x) {
  // Everything else stays as copy_options_init leaves it: cleared, or set
  // from the process's privileges. The backup type comes from the options.
  copy_options_init(x);
  x->follow_links = follow_always;
  x->overwrite_policy = overwrite_default;
  x->sparse_mode = SPARSE_AUTO;
  x->reflink_mode = REFLINK_AUTO;
  x->explicit_mode = 0600;
  x->use_explicit_mode = true;
  x->copy_specials_as_data = true;
  x->remove_dest_first = true;
  x->installing = true;
  x->copy_data = true;
}
