// The translator's template holds every catalogue message of the programs,
// as the programs look them up, with references relative to the tree.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ship_support.h"
#include "temp_dir.h"

namespace {

// Undoes the C escapes xgettext writes.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

struct template_entries {
  std::set<std::string> msgids;
  std::vector<std::string> references;
};

// The message keys and the source references of a template.
template_entries read_template(const std::string& text) {
  template_entries t;
  std::string current;
  bool in_msgid = false;
  auto finish = [&] {
    if (in_msgid && !current.empty()) t.msgids.insert(current);
    in_msgid = false;
    current.clear();
  };
  for (const std::string& line : lines_of(text)) {
    if (line.rfind("msgid \"", 0) == 0) {
      finish();
      in_msgid = true;
      current = unescape(line.substr(7, line.size() - 8));
    } else if (in_msgid && line.size() >= 2 && line[0] == '"') {
      current += unescape(line.substr(1, line.size() - 2));
    } else {
      finish();
      if (line.rfind("#: ", 0) == 0) t.references.push_back(line.substr(3));
    }
  }
  finish();
  return t;
}

class Template : public testing::Test {
 protected:
  template_entries pot = read_template(read_file(TESSALY_POT_FILE));
};

TEST_F(Template, HoldsTheMessagesOfTest) {
  for (const char* msgid : {
           "extra argument %s", "missing argument after %s", "%s expected",
           "%s expected, found %s", "%s: binary operator expected",
           "%s: unary operator expected", "invalid integer %s", "-nt does not accept -l",
           "-ot does not accept -l", "-ef does not accept -l", "missing %s",
           // the process frame and the quotation marks around operands
           "write error", "memory exhausted", "`", "'",
       })
    EXPECT_EQ(pot.msgids.count(msgid), 1u) << msgid;
}

TEST_F(Template, HoldsTheSharedHelpAndVersionTexts) {
  for (const char* msgid : {
           "\n%s online help: <%s>\n", "Report any translation bugs to <%s>\n",
           "Full documentation <%s%s>\n", "or available locally via: info '(%s) %s%s'\n",
           "Written by %s.\n", "(C)",
           "License %s: <%s>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n",
       })
    EXPECT_EQ(pot.msgids.count(msgid), 1u) << msgid;
  // The authors' name, translated as a person's name.
  EXPECT_EQ(pot.msgids.count(package_setting("PACKAGE_AUTHOR")), 1u);
}

// Every line of install's help is part of a catalogue entry, the usage
// lines (which carry the program name) as their format.
TEST_F(Template, HoldsTheHelpOfInstall) {
  run_result help = run_program("install", {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  std::vector<std::string> lines = lines_of(help.out);
  ASSERT_GT(lines.size(), 50u);
  auto in_some_msgid = [&](const std::string& text) {
    for (const std::string& msgid : pot.msgids)
      if (msgid.find(text) != std::string::npos) return true;
    return false;
  };
  for (std::string line : lines) {
    if (line.empty()) continue;
    size_t name = line.find("install [OPTION]");
    if (name != std::string::npos) line.replace(name, 7, "%s");
    // The footer's lines have their addresses filled in.
    if (line.find("://") != std::string::npos || line.find("info '") != std::string::npos)
      continue;
    EXPECT_TRUE(in_some_msgid(line + "\n")) << line;
  }
}

TEST_F(Template, HoldsTheMessagesOfInstall) {
  for (const char* msgid : {
           "missing file operand", "missing destination file operand after %s",
           "extra operand %s", "target %s", "failed to access %s", "invalid mode %s",
           "invalid user %s", "invalid group %s", "multiple target directories specified",
           "the strip option may not be used when installing a directory",
           "Try '%s --help' for more information.\n", "backup type",
           // progress lines
           " (backup: %s)", "removed %s\n", "creating directory %s",
       })
    EXPECT_EQ(pot.msgids.count(msgid), 1u) << msgid;
}

// References name source files of the tree, never a test and never an
// absolute path of the machine that built it.
TEST_F(Template, ReferencesAreRelativeToTheTree) {
  ASSERT_FALSE(pot.references.empty());
  for (const std::string& refs : pot.references) {
    size_t start = 0;
    while (start < refs.size()) {
      size_t end = refs.find(' ', start);
      if (end == std::string::npos) end = refs.size();
      std::string ref = refs.substr(start, end - start);
      start = end + 1;
      EXPECT_TRUE(ref.rfind("lib/", 0) == 0 || ref.rfind("src/", 0) == 0) << ref;
      EXPECT_EQ(ref.find("_test.cc"), std::string::npos) << ref;
    }
  }
}

}  // namespace
