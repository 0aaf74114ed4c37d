#pragma once

#include <stdio.h>

// Writes the version text: the program and package line, the copyright and
// licence notice and the author credits. COMMAND may be null. The author
// names end with a null entry; at most ten are looked at.
void print_version_text(FILE* stream, const char* command, const char* package,
                        const char* version, ...) __attribute__((sentinel));

// The same with the authors as a null-terminated array.
void print_version_text_list(FILE* stream, const char* command, const char* package,
                             const char* version, const char* const* authors);

// The package's authors as the version text credits them: the name from the
// package settings, translated like a person's name.
const char* package_author();
