// The copy engine's record as install fills it before looking at its
// options, for the copy benchmarks.
#pragma once

#include "copy_options.h"

inline copy_options install_options() {
  copy_options x;
  copy_options_init(&x);
  x.follow_links = follow_always;
  x.overwrite_policy = overwrite_default;
  x.sparse_mode = SPARSE_AUTO;
  x.explicit_mode = 0600;
  x.copy_specials_as_data = true;
  x.remove_dest_first = true;
  x.installing = true;
  x.copy_data = true;
  x.use_explicit_mode = true;
  x.reflink_mode = REFLINK_AUTO;
  return x;
}
