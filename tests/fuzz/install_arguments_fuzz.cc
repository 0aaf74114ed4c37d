// install's command line up to the point where files would be touched: the
// input, cut at zero bytes, is the argument vector after "install". It is
// parsed, its combinations checked and the settings filled (mode, owner,
// group), as install's main does; the target directory is not opened, as
// nothing before the settings depends on it. A usage error ends through
// the exit trap with status 1, --help and --version with 0.
//
// Every vector runs twice without the settings being reset in between: the
// second run must come to the same point with the same results, so that
// nothing the first left behind (the option parser's position, the backup
// suffix, the settings) leaks into it.
#include <fcntl.h>
#include <getopt.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "argument_match.h"
#include "backup_name.h"
#include "fuzz_support.h"
#include "program_name.h"
#include "request.h"
#include "settings.h"
#include "usage.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef UNDER_ADDRESS_SANITIZER
// The sanitizer runtime's: whether P is the start of a live heap block.
extern "C" int __sanitizer_get_ownership(const volatile void* p);
#endif

// What the code under test keeps for the rest of the process would be lost
// where the trap cuts a run short, and pile up over millions of runs: the
// copy of the --strip-program argument, and the message a fatal error was
// printing. The target is linked with --wrap for the two functions, keeps
// what they are given and frees it after the input.
char* real_dup_string_or_die(const char* s) __asm__("__real__Z17dup_string_or_diePKc");
[[noreturn]] void real_die_with_error_message(int status, int errnum, const char* message)
    __asm__("__real__Z22die_with_error_messageiiPKc");

namespace {

std::vector<char*> copies_of_this_input;
std::vector<const char*> fatal_messages;  // literals, or blocks to free

}  // namespace

extern "C" char* __wrap__Z17dup_string_or_diePKc(const char* s) {
  char* copy = real_dup_string_or_die(s);
  copies_of_this_input.push_back(copy);
  return copy;
}

extern "C" [[noreturn]] void __wrap__Z22die_with_error_messageiiPKc(int status, int errnum,
                                                                    const char* message) {
  fatal_messages.push_back(message);
  real_die_with_error_message(status, errnum, message);
}

namespace {

enum class stage : int { none, parsed, checked, filled };

// How far one run came, and what it made on the way.
struct outcome {
  stage reached = stage::none;
  int status = -1;  // the exit status caught, -1 when the run returned
  install_request request;  // its operands kept as a position, operand_start
  ptrdiff_t operand_start = 0;
  backup_type backup = no_backups;
  const char* suffix = nullptr;
  mode_t file_mode = 0, dir_mode = 0, dir_bits = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool strip = false, directories = false, compare = false;
  std::string strip_copy;     // the request's copy of --strip-program
  std::string strip_program;  // the setting
};

void reset_settings() {
  installed_file_mode = 0755;
  created_dir_mode = 0755;
  created_dir_mentioned_bits = 07777;
  target_uid = static_cast<uid_t>(-1);
  target_gid = static_cast<gid_t>(-1);
  strip_requested = false;
  strip_command = "strip";
  directory_form = false;
  compare_before_copy = false;
  set_backup_suffix(nullptr);
}

bool is_octal_number(const char* s) {
  if (*s == '\0') return false;
  for (; *s; s++)
    if (*s < '0' || *s > '7') return false;
  return true;
}

// What must hold of a request that passed the combination checks.
void check_request_form(const install_request& r, int argc, char** argv) {
  const int n = r.operand_count;
  FUZZ_CHECK(n >= 0 && r.operands + n == argv + argc);
  for (int i = 0; i < n; i++) FUZZ_CHECK(r.operands[i] != nullptr);
  FUZZ_CHECK(n >= (r.target_dir_arg || r.directory_form ? 1 : 2));
  if (r.directory_form) FUZZ_CHECK(!r.strip_requested && !r.target_dir_arg);
  if (r.treat_dest_as_file) FUZZ_CHECK(!r.target_dir_arg && n <= 2);
  if (r.debug_report) FUZZ_CHECK(r.verbose_output);
  if (r.backup_suffix_arg) FUZZ_CHECK(r.backup_requested);
}

// What must hold of the settings filled from a checked request.
void check_settings(const install_request& r) {
  FUZZ_CHECK((installed_file_mode & ~07777u) == 0);
  FUZZ_CHECK((created_dir_mode & ~07777u) == 0);
  FUZZ_CHECK((created_dir_mentioned_bits & ~07777u) == 0);
  if (!r.mode_arg) {
    FUZZ_CHECK(installed_file_mode == 0755 && created_dir_mode == 0755);
  } else if (is_octal_number(r.mode_arg)) {
    // A number is the mode itself, for files and directories alike.
    mode_t value = static_cast<mode_t>(strtoul(r.mode_arg, nullptr, 8));
    FUZZ_CHECK(installed_file_mode == value && created_dir_mode == value);
  }
  FUZZ_CHECK(strip_requested == r.strip_requested);
  FUZZ_CHECK(directory_form == r.directory_form);
  FUZZ_CHECK(compare_before_copy == r.compare_before_copy);
  if (compare_before_copy) FUZZ_CHECK(!r.copy_timestamps && !r.strip_requested);
  FUZZ_CHECK(strcmp(strip_command, r.strip_command ? r.strip_command : "strip") == 0);
  if (!r.owner_arg) FUZZ_CHECK(target_uid == static_cast<uid_t>(-1));
  if (!r.group_arg) FUZZ_CHECK(target_gid == static_cast<gid_t>(-1));
}

// Parses, checks and fills as install's main does, recording into OUT as
// it goes; OUT is static, so that it survives a trapped exit.
void run_once(const std::vector<std::string>& args, outcome* out) {
  static std::vector<char*> argv;
  argv.clear();
  argv.push_back(const_cast<char*>("install"));
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  static int argc;
  argc = static_cast<int>(argv.size()) - 1;
  static outcome* o;
  o = out;
  *o = outcome{};

  optind = 0;  // the whole parser state starts afresh
  o->status = run_trapping_exit([] {
    o->request = parse_request_or_exit(argc, argv.data());
    o->reached = stage::parsed;
    o->backup = check_request_or_die(o->request);
    o->suffix = backup_suffix_in_force();
    o->reached = stage::checked;
    check_request_form(o->request, argc, argv.data());
    if (!o->request.backup_requested) FUZZ_CHECK(o->backup == no_backups);
    FUZZ_CHECK(o->suffix != nullptr && *o->suffix != '\0');
    fill_settings_or_die(o->request);
    o->reached = stage::filled;
    check_settings(o->request);
  });
  FUZZ_CHECK(o->status == -1 || o->status == 0 || o->status == 1);
  if (o->status == -1) FUZZ_CHECK(o->reached == stage::filled);
  if (o->status == 0) FUZZ_CHECK(o->reached == stage::none);  // only help and version
  if (o->reached == stage::filled) {
    o->file_mode = installed_file_mode;
    o->dir_mode = created_dir_mode;
    o->dir_bits = created_dir_mentioned_bits;
    o->uid = target_uid;
    o->gid = target_gid;
    o->strip = strip_requested;
    o->directories = directory_form;
    o->compare = compare_before_copy;
    o->strip_program = strip_command;
  }
  if (o->reached == stage::none) return;
  if (o->request.strip_command) o->strip_copy = o->request.strip_command;
  // The next run rebuilds the vector.
  o->operand_start = o->request.operands - argv.data();
  o->request.operands = nullptr;
}

bool same_request(const install_request& a, const install_request& b) {
  return a.directory_form == b.directory_form && a.make_leading_dirs == b.make_leading_dirs &&
         a.treat_dest_as_file == b.treat_dest_as_file &&
         a.compare_before_copy == b.compare_before_copy &&
         a.strip_requested == b.strip_requested && a.copy_timestamps == b.copy_timestamps &&
         a.verbose_output == b.verbose_output && a.debug_report == b.debug_report &&
         a.backup_requested == b.backup_requested &&
         a.backup_control_arg == b.backup_control_arg &&
         a.backup_suffix_arg == b.backup_suffix_arg && a.target_dir_arg == b.target_dir_arg &&
         a.mode_arg == b.mode_arg && a.owner_arg == b.owner_arg && a.group_arg == b.group_arg &&
         a.operand_count == b.operand_count;
}

bool same_outcome(const outcome& a, const outcome& b) {
  if (a.reached != b.reached || a.status != b.status) return false;
  if (a.reached == stage::none) return true;
  if (!same_request(a.request, b.request) || a.operand_start != b.operand_start ||
      a.strip_copy != b.strip_copy)
    return false;
  if (a.reached == stage::parsed) return true;
  if (a.backup != b.backup || a.suffix != b.suffix) return false;
  if (a.reached == stage::checked) return true;
  return a.file_mode == b.file_mode && a.dir_mode == b.dir_mode && a.dir_bits == b.dir_bits &&
         a.uid == b.uid && a.gid == b.gid && a.strip == b.strip &&
         a.directories == b.directories && a.compare == b.compare &&
         a.strip_program == b.strip_program;
}

void release_kept_blocks() {
  for (char* copy : copies_of_this_input) {
    if (strip_command == copy) strip_command = "strip";
    free(copy);
  }
  copies_of_this_input.clear();
#ifdef UNDER_ADDRESS_SANITIZER
  // Only the allocator tells a formatted message from a literal one; a
  // build without it does not look for leaks either.
  for (const char* message : fatal_messages)
    if (__sanitizer_get_ownership(message)) free(const_cast<char*>(message));
#endif
  fatal_messages.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    init_program_name("install");
    argument_exit_function = usage_error_exit;
    // The backup words and suffix come from the command line alone.
    unsetenv("VERSION_CONTROL");
    unsetenv("SIMPLE_BACKUP_SUFFIX");
    // The help and version texts go nowhere.
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) abort();
    close(null_fd);
    ready = true;
  }
  std::vector<std::string> args = split_on_nul(data, size);
  if (args.size() > 64) return 0;  // longer vectors add nothing new

  static outcome first, second;
  reset_settings();
  run_once(args, &first);
  run_once(args, &second);
  release_kept_blocks();
  FUZZ_CHECK(same_outcome(first, second));
  return 0;
}
