// The expression grammar: fixed rules for one to four tokens, a precedence
// grammar of "!", "-a", "-o" and parentheses beyond that.
#pragma once

// Evaluates the expression of N (at least 1) tokens starting at token_pos;
// on return token_pos is the first token not consumed.
bool posixtest(int n);

// The two-token rules.
bool eval_two();

// The precedence grammar from token_pos: primaries joined by "-a" and "-o",
// up to a token that is neither or the end of the operands.
bool eval_or();

// One of the twelve binary operator tokens.
bool is_binary_op(const char* token);
