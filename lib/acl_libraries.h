// libacl and libattr, loaded the first time a file needs them: a run that
// meets no ACL starts without mapping and relocating either. The
// functions have the types the libraries' own headers give them.
#pragma once

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>

struct acl_functions {
  decltype(&::acl_from_mode) from_mode;
  decltype(&::acl_set_fd) set_fd;
  decltype(&::acl_set_file) set_file;
  decltype(&::acl_delete_def_file) delete_def_file;
  decltype(&::acl_free) free;
};

struct attr_functions {
  decltype(&::attr_copy_fd) copy_fd;
  decltype(&::attr_copy_file) copy_file;
  decltype(&::attr_copy_action) copy_action;
  decltype(&::attr_copy_check_permissions) check_permissions;
};

// The functions of libacl (of libattr), the library loaded on the first
// call. Null with errno ELIBACC when it or one of its functions cannot be
// loaded; the answer holds for the rest of the process.
const acl_functions* acl_library();
const attr_functions* attr_library();
