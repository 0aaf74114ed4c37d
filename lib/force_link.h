// Links forced over existing names: the link is made under a temporary
// name beside the destination and renamed over it, so the destination
// always names either the old file or the new link.
#pragma once

// Size of the caller's buffer for sibling_template.
inline constexpr unsigned sibling_template_buffer_size = 256;

// DEST's directory part (its separating slash included) followed by
// "TyXXXXXX": in BUFFER when it fits, else in a new allocation. Null with
// ENOMEM when out of memory.
char* sibling_template(const char* dest, char* buffer);

// Hard links SOURCE_NAME (relative to SOURCE_DIR) as DEST_NAME (relative to
// DEST_DIR) with linkat FLAGS. EARLIER_ERRNO, when not negative, is the
// failure of a linkat the caller already tried. With REPLACE an existing
// destination is replaced. Returns 0 when linked, -1 when linked over an
// existing destination, or a positive errno with nothing changed.
int link_over_at(int source_dir, const char* source_name, int dest_dir, const char* dest_name,
                 int flags, bool replace, int earlier_errno);
// The same for a symbolic link to TARGET.
int symlink_over_at(const char* target, int dest_dir, const char* dest_name, bool replace,
                    int earlier_errno);
