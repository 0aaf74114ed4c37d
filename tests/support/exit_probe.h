// Running a built program under the preloaded exit probe
// (support/exit_probe.c): what the process had loaded and which signals it
// caught when it exited. Command-line tests only.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

struct probed_run {
  run_result result;
  bool reported = false;           // the probe wrote its report at exit
  std::vector<std::string> mapped;  // files mapped at exit
  unsigned long long caught = 0;    // signals caught at exit, bit N-1 for signal N

  // Whether a file whose name contains NAME was mapped.
  bool loaded(const std::string& name) const {
    for (const std::string& m : mapped)
      if (m.find(name) != std::string::npos) return true;
    return false;
  }
};

inline probed_run run_with_exit_probe(const std::string& program,
                                      const std::vector<std::string>& args,
                                      run_options options = {}) {
  temp_dir scratch;
  const std::string report = scratch / "report";
  if (options.env.empty()) options.env = locale_env("C");
  options.env.push_back(std::string("LD_PRELOAD=") + TESSALY_EXIT_PROBE);
  // A sanitized program finds the probe loaded before its runtime; the
  // probe only reads /proc at exit, so that order is harmless.
  if (TESSALY_SANITIZED) options.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  options.env.push_back("TESSALY_EXIT_PROBE=" + report);
  probed_run r;
  r.result = run_program(program, args, options);
  FILE* in = fopen(report.c_str(), "r");
  if (in == nullptr) return r;
  r.reported = true;
  char line[8192];
  while (fgets(line, sizeof line, in) != nullptr) {
    line[strcspn(line, "\n")] = '\0';
    if (strncmp(line, "map ", 4) == 0) r.mapped.push_back(line + 4);
    if (strncmp(line, "caught ", 7) == 0) r.caught = strtoull(line + 7, nullptr, 16);
  }
  fclose(in);
  return r;
}
