/*
 * Ends a help text with pointers to online help, translation reporting and the manual. A table
 * redirects programs whose manual node has another name, and the messages locale decides whether
 * the translation line appears.
 */
#include "help_footer.h"

#include <stdio.h>
#include <string.h>

#include "format.h"
#include "gettext.h"
#include "package.h"

namespace {

// Programs documented under a node not named after themselves.
struct doc_node {
  const char* program;
  const char* node;
};
constexpr doc_node doc_nodes[] = {
    {"[", "test invocation"},
};

}  // namespace

void print_help_footer(const char* program) {
  const char* node = program;
  for (const doc_node& row : doc_nodes)
    if (strcmp(program, row.program) == 0) node = row.node;

  stream_printf(stdout, _("\n%s online help: <%s>\n"), PACKAGE_NAME, PACKAGE_HOME_PAGE);
  // A null name only queries the locale. "C" does not begin with "en_", so it gets the translation
  // line too.
  const char* messages_locale = setlocale(LC_MESSAGES, nullptr);
  if (messages_locale != nullptr && strncmp(messages_locale, "en_", 3) != 0)
    stream_printf(stdout, _("Report any translation bugs to <%s>\n"), PACKAGE_TRANSLATION_TEAMS);
  stream_printf(stdout, _("Full documentation <%s%s>\n"), PACKAGE_HOME_PAGE, program);
  // Equal pointers mean the table had no match. For "[" the node already reads "test invocation",
  // so no suffix is added.
  stream_printf(stdout, _("or available locally via: info '(%s) %s%s'\n"), PACKAGE_DOC_DOMAIN,
                node, node == program ? " invocation" : "");
}
