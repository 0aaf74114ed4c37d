#include "grammar.h"

#include <stdint.h>
#include <stdlib.h>

#include "cursor.h"
#include "memory.h"
#include "predicates.h"
#include "quote.h"

// Parenthesised groups nest as deep as the operands allow, so the
// precedence grammar keeps its pending levels in a heap stack of its own
// instead of nesting native calls: no depth can overflow the process stack.

namespace {

// What the count-driven rules decided: a value, or the general grammar
// (whose result is then negated when NEGATE is set).
struct rule_outcome {
  bool general;
  bool value;
  bool negate;
};

rule_outcome value_of(bool value) { return {false, value, false}; }
rule_outcome general_grammar(bool negate) { return {true, false, negate}; }

bool next_is(const char* text) {
  return token_pos < token_end && token_is(tokens[token_pos], text);
}

rule_outcome three_token_rules() {
  const char* first = tokens[token_pos];
  const char* second = tokens[token_pos + 1];
  const char* third = tokens[token_pos + 2];
  if (is_binary_op(second)) return value_of(binary_operator(false));
  if (token_is(first, "!")) {
    token_pos++;
    return value_of(!eval_two());
  }
  if (token_is(first, "(") && token_is(third, ")")) {
    token_pos += 3;
    return value_of(second[0] != '\0');
  }
  if (token_is(second, "-a") || token_is(second, "-o")) return general_grammar(false);
  syntax_failure(N_("%s: binary operator expected"), quote_for_message(second));
}

// The rules selected by the token count N, short of entering the general
// grammar.
rule_outcome count_rules(int n) {
  switch (n) {
    case 1: {
      bool value = tokens[token_pos][0] != '\0';
      token_pos++;
      return value_of(value);
    }
    case 2:
      return value_of(eval_two());
    case 3:
      return three_token_rules();
    case 4:
      if (token_is(tokens[token_pos], "!")) {
        token_pos++;
        if (token_pos >= token_end) missing_argument_failure();
        rule_outcome inner = three_token_rules();
        inner.value = !inner.value;
        inner.negate = !inner.negate;
        return inner;
      }
      if (token_is(tokens[token_pos], "(") && token_is(tokens[token_pos + 3], ")")) {
        token_pos++;
        bool value = eval_two();
        token_pos++;
        return value_of(value);
      }
      return general_grammar(false);
    default:
      return general_grammar(false);
  }
}

bool resolve(rule_outcome outcome) {
  if (!outcome.general) return outcome.value;
  if (token_pos >= token_end) missing_argument_failure();
  return eval_or() != outcome.negate;
}

// Number of tokens of the group whose inner tokens start at token_pos: up
// to the first ")" at offsets 1 to 4, else all that remain.
int group_length() {
  int remaining = token_end - token_pos;
  if (remaining == 1) return 1;
  for (int k = 1; k <= 4 && k < remaining; k++)
    if (token_is(tokens[token_pos + k], ")")) return k;
  return remaining;
}

// A primary that is no group, after its "!" prefix.
bool simple_primary() {
  int remaining = token_end - token_pos;
  const char* token = tokens[token_pos];
  if (remaining >= 4 && token_is(token, "-l") && is_binary_op(tokens[token_pos + 2]))
    return binary_operator(true);
  if (remaining >= 3 && is_binary_op(tokens[token_pos + 1])) return binary_operator(false);
  if (is_dash_letter(token)) return eval_unary();
  token_pos++;
  return token[0] != '\0';
}

// One level of the precedence grammar: the and-group so far, the or of
// the finished ones, and what to do with the level's result.
struct level {
  bool or_value;
  bool and_value;
  bool negate_result;   // set by the four-token "!" rule that began the level
  bool negate_primary;  // "!" prefix of the group this level waits on
};

// Pending levels, one per open parenthesised group.
struct level_stack {
  level* items = nullptr;
  int64_t count = 0;
  int64_t capacity = 0;

  void push(const level& l) {
    if (count == capacity)
      items = static_cast<level*>(grow_array_or_die(items, &capacity, 1, -1, sizeof(level)));
    items[count++] = l;
  }
  level pop() { return items[--count]; }
};

}  // namespace

bool is_binary_op(const char* token) {
  switch (token[0]) {
    case '=':
      return token[1] == '\0' || (token[1] == '=' && token[2] == '\0');
    case '!':
      return token[1] == '=' && token[2] == '\0';
    case '-':
      break;
    default:
      return false;
  }
  if (token[1] == '\0' || token[2] == '\0' || token[3] != '\0') return false;
  switch (token[1]) {
    case 'n': return token[2] == 't' || token[2] == 'e';
    case 'o': return token[2] == 't';
    case 'e': return token[2] == 'f' || token[2] == 'q';
    case 'l':
    case 'g': return token[2] == 't' || token[2] == 'e';
    default: return false;
  }
}

bool posixtest(int n) { return resolve(count_rules(n)); }

bool eval_two() {
  const char* first = tokens[token_pos];
  if (token_is(first, "!")) {
    bool value = tokens[token_pos + 1][0] == '\0';
    token_pos += 2;
    return value;
  }
  if (is_dash_letter(first)) return eval_unary();
  missing_argument_failure();
}

bool eval_or() {
  level_stack pending;
  level current = {false, true, false, false};
  for (;;) {
    // Read one primary into VALUE.
    bool negate = false;
    while (token_is(tokens[token_pos], "!")) {
      token_pos++;
      negate = !negate;
      if (token_pos >= token_end) missing_argument_failure();
    }
    bool value;
    bool ends_group;  // VALUE is a group's, whose ")" comes next
    if (token_is(tokens[token_pos], "(")) {
      token_pos++;
      if (token_pos >= token_end) missing_argument_failure();
      rule_outcome outcome = count_rules(group_length());
      if (outcome.general) {
        if (token_pos >= token_end) missing_argument_failure();
        current.negate_primary = negate;
        pending.push(current);
        current = {false, true, outcome.negate, false};
        continue;
      }
      value = outcome.value;
      ends_group = true;
    } else {
      value = simple_primary();
      ends_group = false;
    }

    // Fold VALUE into the level; a level that ends is the value of the
    // group primary that opened it, which may end its own level in turn.
    for (;;) {
      if (ends_group) {
        if (token_pos == token_end) syntax_failure(N_("%s expected"), quote_for_message(")"));
        if (!token_is(tokens[token_pos], ")"))
          syntax_failure(N_("%s expected, found %s"), quote_for_message_n(0, ")"),
                         quote_for_message_n(1, tokens[token_pos]));
        token_pos++;
      }
      if (negate) value = !value;
      current.and_value = current.and_value && value;
      if (next_is("-a") || next_is("-o")) break;
      bool result = current.or_value || current.and_value;
      if (current.negate_result) result = !result;
      if (pending.count == 0) {
        free(pending.items);
        return result;
      }
      current = pending.pop();
      negate = current.negate_primary;
      value = result;
      ends_group = true;
    }
    bool is_and = token_is(tokens[token_pos], "-a");
    token_pos++;
    if (token_pos >= token_end) missing_argument_failure();
    if (!is_and) {
      current.or_value = current.or_value || current.and_value;
      current.and_value = true;
    }
  }
}
