// Running the copy engine in a forked child for the engine tests, with
// standard output and error captured, as install runs it.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "copied_files.h"
#include "copy_job.h"
#include "copy_options.h"
#include "copy_path.h"
#include "in_child.h"
#include "install_copy_options.h"
#include "program_name.h"
#include "temp_dir.h"

// The record as install fills it before looking at its options.
inline copy_options install_record() {
  copy_options x;
  install_copy_options_init(&x);
  return x;
}

struct engine_result {
  int status = -1;  // 0 when every body call succeeded, 1 after a failure
  std::string out;
  std::string err;
};

// Runs BODY (returning bool) in a child named "install" whose standard
// output and error go to files; the copied-file memory exists as in install.
template <typename Body>
engine_result run_engine(Body body) {
  temp_dir capture;
  std::string out = capture / "out", err = capture / "err";
  engine_result r;
  r.status = run_in_child([&] {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) return 99;
    close(o);
    close(e);
    init_program_name("install");
    copied_files_init();
    bool ok = body();
    fflush(stdout);
    fflush(stderr);
    return ok ? 0 : 1;
  });
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// One copy_path call with the destination relative to the current
// directory, the way install's two-operand form makes it.
inline bool copy_file(const copy_options& x, const std::string& src, const std::string& dst) {
  return copy_path(
      {.src_name = src.c_str(), .dst_name = dst.c_str(), .dst_relname = dst.c_str(), .x = &x});
}
