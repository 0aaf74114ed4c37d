// The unary and binary operators: file, string, integer and terminal tests.
#pragma once

// The dash-letter operator at token_pos and its operand; consumes both.
bool eval_unary();

// The binary operator at token_pos + 1 (+ 2 when the left operand is
// written "-l STRING"); consumes the operator and its operands.
bool binary_operator(bool left_is_l);
