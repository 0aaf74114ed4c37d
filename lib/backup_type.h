// Kinds of backup and the words that select them.
#pragma once

enum backup_type : int {
  no_backups = 0,
  simple_backups = 1,              // file name plus backup_suffix
  numbered_existing_backups = 2,   // numbered if numbered backups exist already
  numbered_backups = 3,            // file name plus .~N~
};

// The accepted words, null-terminated, and the type of each.
extern const char* const backup_words[];
extern const backup_type backup_types[];

// The type named by ARGUMENT (abbreviations allowed). A null or empty
// ARGUMENT falls back to VERSION_CONTROL, with the context
// "$VERSION_CONTROL"; when that is unset or empty too, the result is
// numbered_existing_backups. A bad word is reported with CONTEXT and ends
// the process through argument_exit_function.
backup_type backup_type_select(const char* context, const char* argument);

// The same without the environment fall-back.
backup_type backup_type_parse(const char* context, const char* argument);
