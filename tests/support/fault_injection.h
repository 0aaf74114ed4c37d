// Running a built program under the preloaded fault injector
// (support/fault_shim.c): the Nth call of one C library function fails, or a
// file action happens just before it; the report tells which calls were
// made and which descriptors were left open. Command-line tests only.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

struct fault {
  std::string call;    // function name; empty: only count
  long nth;            // which matching call (1 for the first)
  int errnum;          // 0: the call is made (after the action)
  std::string path;    // count only calls naming this file
  std::string action;  // "rename:A:B", "truncate:F:N" or "append:F:N"
  fault(std::string call_ = "", long nth_ = 0, int errnum_ = 0, std::string path_ = "",
        std::string action_ = "")
      : call(call_), nth(nth_), errnum(errnum_), path(path_), action(action_) {}
};

struct fault_run {
  run_result result;
  std::map<std::string, long> calls;  // function -> number of calls
  bool injected = false;
  bool reported = false;              // the shim wrote its report at exit
  std::vector<std::string> open_fds;  // "N TARGET" left open at exit
};

// The environment of a program under the shim, beside BASE (locale_env).
inline std::vector<std::string> fault_env(const fault& f, const std::string& report,
                                          std::vector<std::string> base) {
  base.push_back(std::string("LD_PRELOAD=") + TESSALY_FAULT_SHIM);
  // A sanitized program finds the shim loaded before its runtime; the shim
  // only forwards calls, so that order is harmless.
  if (TESSALY_SANITIZED) base.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  base.push_back("TESSALY_FAULT_REPORT=" + report);
  if (!f.call.empty()) {
    base.push_back("TESSALY_FAULT_CALL=" + f.call);
    base.push_back("TESSALY_FAULT_NTH=" + std::to_string(f.nth));
    base.push_back("TESSALY_FAULT_ERRNO=" + std::to_string(f.errnum));
  }
  if (!f.path.empty()) base.push_back("TESSALY_FAULT_PATH=" + f.path);
  if (!f.action.empty()) base.push_back("TESSALY_FAULT_ACTION=" + f.action);
  return base;
}

inline fault_run run_with_fault(const std::string& program, const std::vector<std::string>& args,
                                const fault& f, run_options options = {}) {
  temp_dir scratch;
  std::string report = scratch / "report";
  options.env = fault_env(f, report, options.env.empty() ? locale_env("C") : options.env);
  fault_run r;
  r.result = run_program(program, args, options);
  FILE* in = fopen(report.c_str(), "r");
  if (in == nullptr) return r;
  r.reported = true;
  char line[8192];
  while (fgets(line, sizeof line, in) != nullptr) {
    std::istringstream words(line);
    std::string kind, name;
    words >> kind;
    if (kind == "calls") {
      long n = 0;
      words >> name >> n;
      r.calls[name] = n;
    } else if (kind == "injected") {
      r.injected = true;
    } else if (kind == "fd") {
      std::string rest(line + 3);
      if (!rest.empty() && rest.back() == '\n') rest.pop_back();
      r.open_fds.push_back(rest);
    }
  }
  fclose(in);
  return r;
}
