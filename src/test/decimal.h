// Integer operands as decimal text: validated in place and compared digit
// by digit, so any length compares exactly and nothing overflows.
#pragma once

#include <stdint.h>

// Room for the digits of any 64-bit count and a zero byte.
inline constexpr int length_text_size = 21;

// The part of TOKEN that holds an optionally signed decimal number: after
// leading blanks and a "+", from a "-" or the first digit; trailing blanks
// stay and are ignored. Anything else is the syntax error "invalid integer".
const char* parse_integer_operand(const char* token);

// Order of two validated numbers: negative, zero or positive.
int compare_decimal(const char* a, const char* b);

// N in decimal, written at the end of BUFFER; returns its first digit.
char* length_as_decimal(uint64_t n, char buffer[length_text_size]);
