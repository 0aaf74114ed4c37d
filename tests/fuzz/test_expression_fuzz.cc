// The expression evaluator of `test` over arbitrary operand vectors: the
// input, cut at zero bytes, is the operand list. Evaluation either gives a
// value with every consumed token inside the vector, or ends with the
// syntax-error status. File operators look at a private scratch directory
// holding one entry of each kind; they only read metadata.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cursor.h"
#include "fuzz_support.h"
#include "grammar.h"
#include "program_name.h"
#include "quote.h"

namespace {

std::string scratch;

void remove_scratch() {
  for (const char* name : {"file", "empty", "link", "fifo", "dir"}) {
    std::string path = scratch + "/" + name;
    (strcmp(name, "dir") == 0 ? rmdir : unlink)(path.c_str());
  }
  rmdir(scratch.c_str());
}

void make_file(const char* name, const char* content) {
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, content, strlen(content)) < 0 || close(fd) != 0) abort();
}

void make_scratch() {
  scratch = make_scratch_dir("test-expression-fuzz");
  if (chdir(scratch.c_str()) != 0) abort();
  make_file("file", "x");
  make_file("empty", "");
  if (symlink("file", "link") != 0 || mkfifo("fifo", 0600) != 0 || mkdir("dir", 0700) != 0) abort();
  atexit(remove_scratch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    init_program_name("test");
    make_scratch();
    ready = true;
  }
  std::vector<std::string> operands = split_on_nul(data, size);
  if (operands.size() > 64) return 0;  // longer vectors add nothing new
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("test"));
  for (std::string& s : operands) argv.push_back(s.data());
  argv.push_back(nullptr);

  tokens = argv.data();
  token_end = static_cast<int>(argv.size()) - 1;
  token_pos = 1;
  if (token_end <= 1) return 0;
  int status = run_trapping_exit([] {
    posixtest(token_end - 1);
    FUZZ_CHECK(token_pos >= 1 && token_pos <= token_end);
    if (token_pos != token_end)
      syntax_failure(N_("extra argument %s"), quote_for_message(tokens[token_pos]));
  });
  FUZZ_CHECK(status == -1 || status == syntax_error_status);
  return 0;
}
