// The test program's grammar checked against a small recursive evaluator
// written straight from the grammar's rules, over a generated corpus of
// short token sequences: same status, same diagnostic.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <random>
#include <stdexcept>

#include "test_program_support.h"

namespace {

struct syntax_error {
  std::string message;
};

std::string q(const std::string& s) { return "'" + s + "'"; }

// -a and -o are not among them: they join whole expressions and are handled in eval_three and
// eval_or.
bool is_binary_op(const std::string& t) {
  for (const char* op : {"=", "==", "!=", "-nt", "-ot", "-ef", "-eq", "-ne", "-lt", "-le", "-gt",
                         "-ge"})
    if (t == op) return true;
  return false;
}

bool is_dash_letter(const std::string& t) { return t.size() == 2 && t[0] == '-'; }

// The recursive grammar, for operands without file tests.
class reference {
 public:
  explicit reference(const std::vector<std::string>& operands) : t(operands) {}

  // Exit status and standard error of "test OPERANDS" in the C locale.
  std::pair<int, std::string> run() {
    if (t.empty()) return {1, ""};
    try {
      bool v = posixtest(t.size());
      // Operands left over after a complete expression are an error: "x ) x x" stops after the
      // first x and reports the extra argument ')'.
      if (pos != t.size()) fail("extra argument " + q(t[pos]));
      return {v ? 0 : 1, ""};
    } catch (const syntax_error& e) {
      return {2, "test: " + e.message + "\n"};
    }
  }

 private:
  [[noreturn]] void fail(const std::string& m) { throw syntax_error{m}; }
  [[noreturn]] void missing() { fail("missing argument after " + q(t.back())); }
  bool at_end() const { return pos == t.size(); }

  // Evaluates the N operands from pos, which must all exist, choosing the rule by their count;
  // five or more go to eval_or, which finds its own end and is not held to N. Leaves pos after
  // what was read.
  bool posixtest(size_t n) {
    switch (n) {
      case 1: return !t[pos++].empty();
      case 2: return eval_two();
      case 3: return eval_three();
      case 4:
        if (t[pos] == "!") {
          pos++;
          if (at_end()) missing();
          return !eval_three();
        }
        if (t[pos] == "(" && t[pos + 3] == ")") {
          pos++;
          bool v = eval_two();
          pos++;
          return v;
        }
        [[fallthrough]];
      default:
        if (at_end()) missing();
        return eval_or();
    }
  }

  bool eval_two() {
    if (t[pos] == "!") {
      bool v = t[pos + 1].empty();
      pos += 2;
      return v;
    }
    if (is_dash_letter(t[pos])) return unary();
    missing();
  }

  bool eval_three() {
    // The binary operator is looked for first, so "( = )" compares the two parentheses and gives
    // status 1 instead of testing "=" as a parenthesized string.
    if (is_binary_op(t[pos + 1])) return binary(false);
    if (t[pos] == "!") {
      pos++;
      return !eval_two();
    }
    if (t[pos] == "(" && t[pos + 2] == ")") {
      bool v = !t[pos + 1].empty();
      pos += 3;
      return v;
    }
    if (t[pos + 1] == "-a" || t[pos + 1] == "-o") {
      if (at_end()) missing();
      return eval_or();
    }
    fail(q(t[pos + 1]) + ": binary operator expected");
  }

  bool eval_or() {
    bool or_value = false;
    for (;;) {
      bool and_value = true;
      for (;;) {
        // primary stands before && so that it runs even when and_value is already false: its
        // operands must be consumed and its errors reported. In "x -o x -a ''" the second group is
        // false, and the first makes the result true.
        and_value = primary() && and_value;
        if (at_end()) return or_value || and_value;
        if (t[pos] != "-a") break;
        pos++;
        if (at_end()) missing();
      }
      or_value = or_value || and_value;
      if (t[pos] != "-o") return or_value;
      pos++;
      if (at_end()) missing();
    }
  }

  bool primary() {
    bool negate = false;
    while (t[pos] == "!") {
      pos++;
      negate = !negate;
      if (at_end()) missing();
    }
    bool v;
    size_t r = t.size() - pos;
    if (t[pos] == "(") {
      pos++;
      if (at_end()) missing();
      // The group is measured so that short ones get posixtest's rules by count: a ")" one to four
      // places after the first inner operand ends it, otherwise all the rest is passed. In "( x =
      // x ) -a x" k reaches 3, so n is 3 and eval_three does the comparison. The search starts at
      // 1, so a ")" right after "(" is an operand.
      size_t rest = t.size() - pos, n = rest;
      if (rest > 1)
        for (size_t k = 1; k <= 4 && pos + k < t.size(); k++)
          if (t[pos + k] == ")") {
            n = k;
            break;
          }
      v = posixtest(n);
      if (at_end()) fail(q(")") + " expected");
      if (t[pos] != ")") fail(q(")") + " expected, found " + q(t[pos]));
      pos++;
    } else if (r >= 4 && t[pos] == "-l" && is_binary_op(t[pos + 2])) {
      // Without this case "-l x -eq 1" would fall to unary, which knows no -l.
      v = binary(true);
    } else if (r >= 3 && is_binary_op(t[pos + 1])) {
      v = binary(false);
    } else if (is_dash_letter(t[pos])) {
      v = unary();
    } else {
      v = !t[pos++].empty();
    }
    return negate ? !v : v;
  }

  // An unknown letter is reported ahead of a missing operand. File operators pass the letter check
  // but are not evaluated: they record a test failure.
  bool unary() {
    const std::string& op = t[pos];
    if (std::string("bcdefgGhkLnNOprsStuwxz").find(op[1]) == std::string::npos)
      fail(q(op) + ": unary operator expected");
    if (pos + 1 == t.size()) missing();
    const std::string& operand = t[pos + 1];
    pos += 2;
    if (op == "-n") return !operand.empty();
    if (op == "-z") return operand.empty();
    ADD_FAILURE() << "the corpus holds no operator " << op;
    return false;
  }

  // Accepts blanks around an optional sign and at least one digit: in " +7 " i is 1, digits 2 and
  // stop 3, giving 7. A lone sign leaves stop equal to digits and is refused.
  long integer(const std::string& s) {
    size_t i = s.find_first_not_of(" \t");
    if (i == std::string::npos) fail("invalid integer " + q(s));
    size_t digits = i + (s[i] == '+' || s[i] == '-');
    size_t stop = std::min(s.find_first_not_of("0123456789", digits), s.size());
    if (stop == digits || s.find_first_not_of(" \t", stop) != std::string::npos)
      fail("invalid integer " + q(s));
    return std::stol(s.substr(i, stop - i));
  }

  // Starts at the left operand, or at the -l before it, and leaves pos after the right one. A
  // right "-l" is a length prefix only when another operand follows. For "1 -lt -l x" right moves
  // from 2 to 3, pos ends at 4, and 1 < 1 gives false. = and != compare the strings themselves
  // even with -l.
  bool binary(bool left_is_l) {
    if (left_is_l) pos++;
    size_t left = pos, right = pos + 2;
    const std::string& op = t[pos + 1];
    bool right_is_l = pos + 3 < t.size() && t[right] == "-l";
    if (right_is_l) right++;
    pos = right + 1;
    if (op == "=" || op == "==") return t[left] == t[right];
    if (op == "!=") return t[left] != t[right];
    if (op == "-nt" || op == "-ot" || op == "-ef") {
      if (left_is_l || right_is_l) fail(op + " does not accept -l");
      ADD_FAILURE() << "the corpus holds no file names";
      return false;
    }
    long a = left_is_l ? long(t[left].size()) : integer(t[left]);
    long b = right_is_l ? long(t[right].size()) : integer(t[right]);
    if (op == "-eq") return a == b;
    if (op == "-ne") return a != b;
    if (op == "-lt") return a < b;
    if (op == "-le") return a <= b;
    if (op == "-gt") return a > b;
    return a >= b;
  }

  std::vector<std::string> t;
  size_t pos = 0;
};

// Exit status and standard error of the built program, in the C locale,
// for every command line of CORPUS; standard output shares the pipe of
// standard error, so any output there shows as a difference. Several run
// at once, and they are spawned: fork is slow in a sanitized test process.
std::vector<std::pair<int, std::string>> run_all(
    const std::vector<std::vector<std::string>>& corpus) {
  const std::string path = built_program("test");
  std::vector<std::string> env = locale_env("C");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  struct child {
    pid_t pid;
    int fd;
    size_t index;
  };
  std::vector<std::pair<int, std::string>> results(corpus.size());
  std::deque<child> running;
  // Collects the oldest child: its output is read to the end before waitpid, or a full pipe could
  // block it. A child killed by a signal gets -1, a status the reference never gives.
  auto finish = [&] {
    child c = running.front();
    running.pop_front();
    std::string& err = results[c.index].second;
    char buf[4096];
    for (ssize_t n; (n = read(c.fd, buf, sizeof buf)) > 0;) err.append(buf, n);
    close(c.fd);
    int wstatus = 0;
    waitpid(c.pid, &wstatus, 0);
    results[c.index].first = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  };
  for (size_t i = 0; i < corpus.size(); i++) {
    if (running.size() == 8) finish();
    std::vector<char*> argv = {const_cast<char*>("test")};
    for (const auto& a : corpus[i]) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    posix_spawn_file_actions_adddup2(&actions, p[1], 2);
    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this copy of the write end is open, the read loop in finish would never see end of
    // file.
    close(p[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + path);
    running.push_back({pid, p[0], i});
  }
  while (!running.empty()) finish();
  return results;
}

// Runs the whole corpus first, then compares; the comparison stops at 20 differences.
void expect_same_as_reference(const std::vector<std::vector<std::string>>& corpus) {
  std::vector<std::pair<int, std::string>> results = run_all(corpus);
  int failures = 0;
  for (size_t i = 0; i < corpus.size() && failures < 20; i++) {
    auto [status, err] = reference(corpus[i]).run();
    if (results[i] == std::make_pair(status, err)) continue;
    failures++;
    ADD_FAILURE() << show_args(corpus[i]) << ": status " << results[i].first << " (expected "
                  << status << "), output \"" << results[i].second << "\" (expected \"" << err
                  << "\")";
  }
}

TEST(TestGrammarReference, AllShortSequences) {
  const std::vector<std::string> alphabet = {"(", ")", "!", "-a", "-o",
                                             "-n", "-z", "=", "x", ""};
  std::vector<std::vector<std::string>> corpus;
  std::vector<std::vector<std::string>> previous = {{}};
  // Ten tokens give 10 + 100 + 1000 = 1110 lines of one to three operands; each round extends the
  // lines of the round before by one token.
  for (int length = 1; length <= 3; length++) {
    std::vector<std::vector<std::string>> current;
    for (const auto& p : previous)
      for (const auto& token : alphabet) {
        current.push_back(p);
        current.back().push_back(token);
      }
    corpus.insert(corpus.end(), current.begin(), current.end());
    previous = std::move(current);
  }
  expect_same_as_reference(corpus);
}

// Random expressions from a small grammar, half of them then damaged (a
// token replaced, dropped or added, or the line cut short), so that both
// sound and nearly sound command lines are common.
class expression_maker {
 public:
  std::vector<std::string> make() {
    std::vector<std::string> out;
    expression(out, 0);
    if (random() % 2 == 0) damage(out);
    return out;
  }

 private:
  // A remainder of the engine's standardized output gives the same choices with any standard
  // library, which std::uniform_int_distribution does not promise. N must not be 0.
  size_t pick(size_t n) { return random() % n; }

  void expression(std::vector<std::string>& out, int depth) {
    term(out, depth);
    while (pick(3) == 0) {
      out.push_back(pick(2) ? "-a" : "-o");
      term(out, depth);
    }
  }

  void term(std::vector<std::string>& out, int depth) {
    while (pick(4) == 0) out.push_back("!");
    // The depth limit ends the recursion: at depth 3 only atoms are made.
    if (depth < 3 && pick(3) == 0) {
      out.push_back("(");
      expression(out, depth + 1);
      out.push_back(")");
      return;
    }
    // Many atoms are operators used as plain strings. No file operator may be added here or to the
    // tokens in damage: the reference would record a failure for it.
    static const std::vector<std::vector<std::string>> atoms = {
        {"x"}, {""}, {"!"}, {"("}, {")"}, {"-a"}, {"-o"}, {"="}, {"-n", "x"}, {"-z", ""},
        {"-n", ")"}, {"-z", "-a"}, {"x", "=", "x"}, {"(", "!=", ")"}, {"-o", "=", "-a"},
        {"1", "-eq", "1"}, {"-l", "x", "-eq", "1"}, {"1", "-lt", "-l", "x"}, {"-l", "=", "-l"}};
    const auto& atom = atoms[pick(atoms.size())];
    out.insert(out.end(), atom.begin(), atom.end());
  }

  void damage(std::vector<std::string>& out) {
    static const std::vector<std::string> tokens = {"(", ")", "!", "-a", "-o", "-n", "-z",
                                                    "=", "x", "", "-l", "-eq", "1"};
    const std::string& token = tokens[pick(tokens.size())];
    // May equal out.size(), which only insertion can use; the other cases then change nothing. A
    // line never becomes empty: a single token is not erased and a cut keeps at least one.
    size_t at = pick(out.size() + 1);
    switch (pick(4)) {
      case 0:
        if (at < out.size()) out[at] = token;
        break;
      case 1:
        if (at < out.size() && out.size() > 1) out.erase(out.begin() + at);
        break;
      case 2:
        if (at > 0) out.resize(at);  // cut short
        break;
      default:
        out.insert(out.begin() + at, token);
    }
  }

  std::mt19937 random{20240611};  // fixed: the corpus is the same on every run
};

TEST(TestGrammarReference, GeneratedExpressions) {
  expression_maker maker;
  std::vector<std::vector<std::string>> corpus;
  // Draws until 1500 lines of 4 to 12 tokens are found; others are thrown away.
  while (corpus.size() < 1500) {
    std::vector<std::string> args = maker.make();
    if (args.size() >= 4 && args.size() <= 12) corpus.push_back(std::move(args));
  }
  expect_same_as_reference(corpus);
}

}  // namespace
