#include "acl_libraries.h"

#include <dlfcn.h>
#include <errno.h>

namespace {

enum class load_state : signed char { untried, loaded, failed };

template <typename F>
bool bind(void* handle, const char* name, F& slot) {
  void* p = dlsym(handle, name);
  slot = reinterpret_cast<F>(p);
  return p != nullptr;
}

bool bind_acl(void* h, acl_functions& f) {
  return bind(h, "acl_from_mode", f.from_mode) && bind(h, "acl_set_fd", f.set_fd) &&
         bind(h, "acl_set_file", f.set_file) &&
         bind(h, "acl_delete_def_file", f.delete_def_file) && bind(h, "acl_free", f.free);
}

bool bind_attr(void* h, attr_functions& f) {
  return bind(h, "attr_copy_fd", f.copy_fd) && bind(h, "attr_copy_file", f.copy_file) &&
         bind(h, "attr_copy_action", f.copy_action) &&
         bind(h, "attr_copy_check_permissions", f.check_permissions);
}

// Loads the library by the name the build found it under, once, and binds
// its functions; null with ELIBACC when that fails. Never unloaded: its
// functions stay in use to the end.
template <typename T>
const T* load(const char* soname, load_state& state, T& functions,
              bool (*bind_all)(void*, T&)) {
  if (state == load_state::untried) {
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    state = handle != nullptr && bind_all(handle, functions) ? load_state::loaded
                                                              : load_state::failed;
  }
  if (state == load_state::loaded) return &functions;
  errno = ELIBACC;
  return nullptr;
}

load_state acl_state, attr_state;
acl_functions acl_loaded;
attr_functions attr_loaded;

}  // namespace

const acl_functions* acl_library() {
  return load(TESSALY_LIBACL_SONAME, acl_state, acl_loaded, bind_acl);
}

const attr_functions* attr_library() {
  return load(TESSALY_LIBATTR_SONAME, attr_state, attr_loaded, bind_attr);
}
