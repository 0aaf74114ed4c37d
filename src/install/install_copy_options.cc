#include "install_copy_options.h"

void install_copy_options_init(copy_options* x) {
  copy_options_init(x);
  x->backup_type = no_backups;
  x->follow_links = follow_always;
  x->overwrite_policy = overwrite_default;
  x->sparse_mode = SPARSE_AUTO;
  x->explicit_mode = 0600;
  x->copy_specials_as_data = true;
  x->remove_dest_first = true;
  x->remove_dest_on_open_failure = false;
  x->hard_link = false;
  x->moving = false;
  x->installing = true;
  x->stay_on_device = false;
  x->copy_ownership = false;
  x->copy_mode_bits = false;
  x->copy_timestamps = false;
  x->default_mode_requested = false;
  x->new_file_context = nullptr;
  x->keep_hard_links = false;
  x->copy_data = true;
  x->attributes_required = false;
  x->copy_security_context = false;
  x->security_context_required = false;
  x->copy_xattrs = false;
  x->xattrs_required = false;
  x->quiet_xattr_errors = false;
  x->descend_directories = false;
  x->use_explicit_mode = true;
  x->symbolic_link = false;
  x->replace_only_older = false;
  x->verbose_output = false;
  x->input_is_terminal = false;
  x->write_through_dangling_link = false;
  x->reflink_mode = REFLINK_AUTO;
  x->made_destinations = nullptr;
  x->seen_sources = nullptr;
}
