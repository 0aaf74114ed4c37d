// Owner and group arguments: a name first, else a number up to 4294967295.
#pragma once

#include <sys/types.h>

// The user ID ARG names; ends the process with "invalid user %s" otherwise.
uid_t resolve_owner_or_die(const char* arg);
// The group ID ARG names; ends the process with "invalid group %s" otherwise.
gid_t resolve_group_or_die(const char* arg);
