// Shared by the command-line tests of install: running it, its expected
// diagnostics and looking at what it made.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

inline const std::vector<std::string> install_locales = {"C", "C.UTF-8"};

// TEXT between the quotation marks LOCALE uses for message operands.
inline std::string message_quoted(const std::string& locale, const std::string& text) {
  if (locale == "C") return "'" + text + "'";
  return "\xE2\x80\x98" + text + "\xE2\x80\x99";
}

// One diagnostic line of install.
inline std::string install_error(const std::string& message) {
  return "install: " + message + "\n";
}

inline const std::string usage_hint = "Try 'install --help' for more information.\n";

// Runs install (or the program at PATH) in LOCALE; EXTRA_ENV is added to the
// default environment.
inline run_result run_install(const std::vector<std::string>& args, run_options options = {},
                              const std::string& locale = "C",
                              const std::vector<std::string>& extra_env = {},
                              const std::string& program = "install") {
  options.env = locale_env(locale);
  for (const auto& e : extra_env) options.env.push_back(e);
  return run_program(program, args, options);
}

// The built install where uid 65534 can run it even when the build tree is
// out of its reach.
inline std::string reachable_install() {
  return reachable_program(built_program("install"));
}

inline mode_t mode_of(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}

inline bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline bool is_directory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline struct stat status_of(const std::string& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

// Printable form of an argument list for failure messages.
inline std::string show_install_args(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "[" : " [") + a + "]";
  return s;
}
