// Matching an option argument against a fixed list of words, with
// unambiguous abbreviations, and reporting a bad argument.
//
// A word list is a null-terminated array of words and, optionally, a
// parallel array of values of VALUE_SIZE bytes each, compared byte-wise.
// Words sharing a value are synonyms and stand next to each other.
#pragma once

#include <stddef.h>

// Called after a bad argument has been reported; must not return.
using argument_exit_fn = void (*)();
extern argument_exit_fn argument_exit_function;

// Index of the word matching ARG, where ARG may abbreviate a word: -1 when
// nothing matches, -2 when ARG abbreviates words of different values (or of
// different words at all, when VALUES is null).
ptrdiff_t match_argument(const char* arg, const char* const* words,
                         const void* values, size_t value_size);

// Index of the word equal to ARG, or -1.
ptrdiff_t match_argument_exact(const char* arg, const char* const* words);

// Reports ARG as invalid (PROBLEM -1) or ambiguous (PROBLEM -2) for CONTEXT.
void report_bad_argument(const char* context, const char* arg, ptrdiff_t problem);

// Writes "Valid arguments are:" and the words, one line per group of
// synonyms, to standard error.
void list_valid_arguments(const char* const* words, const void* values,
                          size_t value_size);

// The index of the match; a bad argument is reported and listed, and
// EXIT_FN is called (-1 should it return).
ptrdiff_t match_argument_or_exit(const char* context, const char* arg,
                                 const char* const* words, const void* values,
                                 size_t value_size, argument_exit_fn exit_fn,
                                 bool allow_abbreviations);

// The first word whose value equals VALUE, or null.
const char* argument_for_value(const void* value, const char* const* words,
                               const void* values, size_t value_size);
