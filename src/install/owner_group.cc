#include "owner_group.h"

#include <grp.h>
#include <pwd.h>
#include <stdint.h>

#include "diagnostics.h"
#include "exit_status.h"
#include "gettext.h"
#include "quote.h"
#include "xstrtol.h"

namespace {

// ARG as a plain number that fits an ID; ends the process with MESSAGE.
uint32_t id_number_or_die(const char* arg, const char* message) {
  uintmax_t value;
  // An empty suffix set: any character after the digits is an error.
  if (xstrtoumax(arg, nullptr, 0, &value, "") != xstrtol_ok || value > UINT32_MAX)
    die_with_error(failure_exit_status, 0, message, quote_file_name(arg));
  return static_cast<uint32_t>(value);
}

}  // namespace

uid_t resolve_owner_or_die(const char* arg) {
  const passwd* pw = getpwnam(arg);
  uid_t uid = pw != nullptr ? pw->pw_uid : id_number_or_die(arg, _("invalid user %s"));
  endpwent();
  return uid;
}

gid_t resolve_group_or_die(const char* arg) {
  const group* gr = getgrnam(arg);
  gid_t gid = gr != nullptr ? gr->gr_gid : id_number_or_die(arg, _("invalid group %s"));
  endgrent();
  return gid;
}
