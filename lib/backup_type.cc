/*
 * Turns a backup word into its enum value through two parallel arrays matched by index. Both entry
 * points settle null or empty input first, then share one matcher that ends the process on a bad
 * word.
 */
#include "backup_type.h"

#include <stdlib.h>

#include "argument_match.h"
#include "exit_status.h"

// Synonyms stand next to each other: the listing of valid words groups them.
const char* const backup_words[] = {
    "none", "off", "simple", "never", "existing", "nil", "numbered", "t", nullptr,
};

// Entry i is the type of backup_words[i], so both arrays must change together: "never" at index 3
// gives simple_backups.
const backup_type backup_types[] = {
    no_backups,
    no_backups,
    simple_backups,
    simple_backups,
    numbered_existing_backups,
    numbered_existing_backups,
    numbered_backups,
    numbered_backups,
};

namespace {

backup_type match_backup_word(const char* context, const char* argument) {
  ptrdiff_t i = match_argument_or_exit(context, argument, backup_words, backup_types,
                                       sizeof backup_types[0], argument_exit_function,
                                       true);
  // The exit function must not return; never index with a failed match.
  if (i < 0) exit(failure_exit_status);
  return backup_types[i];
}

}  // namespace

backup_type backup_type_select(const char* context, const char* argument) {
  if (argument == nullptr || *argument == '\0') {
    argument = getenv("VERSION_CONTROL");
    if (argument == nullptr || *argument == '\0') return numbered_existing_backups;
    // Errors then name the variable, not the caller's option, as the source of the bad word.
    context = "$VERSION_CONTROL";
  }
  return match_backup_word(context, argument);
}

backup_type backup_type_parse(const char* context, const char* argument) {
  if (argument == nullptr || *argument == '\0') return numbered_existing_backups;
  return match_backup_word(context, argument);
}
