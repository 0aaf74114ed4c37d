// The data path in one process beside floor functions, without process
// start-up: a sparse 1 GiB file (1 MiB of data in 16 extents) and a 4 KiB
// file, each copied into a new file that is then removed.
//
// build/bin/copy_data_benchmark [--benchmark_repetitions=N ...]
// WORK_DIR is $TMPDIR or /var/tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "attributes.h"
#include "copy_job.h"
#include "copy_options.h"
#include "data_movement.h"
#include "install_copy_options.h"

namespace {

std::string work_dir;

const std::string& work() {
  if (work_dir.empty()) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base ? base : "/var/tmp") +
                       "/copy-data-bench.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    work_dir = tmpl;
    std::string block(64 * 1024, 'd');
    int sparse = open((work_dir + "/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    for (off_t e = 0; e < 16; e++)
      if (pwrite(sparse, block.data(), block.size(), e * (64 << 20) + 4096) < 0) abort();
    if (ftruncate(sparse, off_t{1} << 30) != 0) abort();
    close(sparse);
    int small = open((work_dir + "/small").c_str(), O_WRONLY | O_CREAT, 0644);
    if (write(small, block.data(), 4096) != 4096) abort();
    close(small);
  }
  return work_dir;
}

// What any copy must do: open, create, move the data (only the data
// extents of a sparse file, then its size), and for installed files fchmod.
void floor_copy(const char* src, const char* dst, bool sparse) {
  int in = open(src, O_RDONLY);
  int out = open(dst, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (sparse) {
    struct stat st;
    fstat(in, &st);
    off_t pos = 0, data;
    while ((data = lseek(in, pos, SEEK_DATA)) >= 0) {
      off_t hole = lseek(in, data, SEEK_HOLE);
      off_t in_off = data, out_off = data;
      while (in_off < hole)
        if (copy_file_range(in, &in_off, out, &out_off, static_cast<size_t>(hole - in_off), 0) <= 0)
          abort();
      pos = hole;
    }
    if (ftruncate(out, st.st_size) != 0) abort();
  } else {
    while (copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0) > 0) {
    }
    fchmod(out, 0644);
  }
  close(out);
  close(in);
}

// The engine's part of a regular-file copy with install's record.
void engine_copy(const char* src, const char* dst, const copy_options* x) {
  int in = open(src, O_RDONLY);
  struct stat in_st, out_st;
  fstat(in, &in_st);
  int out = open(dst, O_WRONLY | O_CREAT | O_EXCL, 0600);
  reset_transfer_states(x);
  char* buffer = nullptr;
  if (ioctl(out, FICLONE, in) != 0) {
    fstat(out, &out_st);
    if (!copy_file_contents({in, out, src, dst, &in_st, &out_st}, x, &buffer)) abort();
  }
  copy_job job = {.src_name = src, .dst_name = dst, .dst_relname = dst, .x = x,
                  .src_status = in_st, .new_dst = true, .dst_mode = 0600};
  apply_attributes_fd(job, {in, out, src, dst, &in_st, nullptr}, 0, true);
  free(buffer);
  close(out);
  close(in);
}

void run(benchmark::State& state, const char* name, bool engine) {
  const std::string src = work() + "/" + name, dst = work() + "/dst";
  copy_options x;
  install_copy_options_init(&x);
  for (auto _ : state) {
    if (engine)
      engine_copy(src.c_str(), dst.c_str(), &x);
    else
      floor_copy(src.c_str(), dst.c_str(), std::string(name) == "sparse");
    unlink(dst.c_str());
  }
}

void BM_SparseFloor(benchmark::State& state) { run(state, "sparse", false); }
void BM_SparseEngine(benchmark::State& state) { run(state, "sparse", true); }
void BM_SmallFloor(benchmark::State& state) { run(state, "small", false); }
void BM_SmallEngine(benchmark::State& state) { run(state, "small", true); }

BENCHMARK(BM_SparseFloor);
BENCHMARK(BM_SparseEngine);
BENCHMARK(BM_SmallFloor);
BENCHMARK(BM_SmallEngine);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!work_dir.empty()) {
    unlink((work_dir + "/sparse").c_str());
    unlink((work_dir + "/small").c_str());
    rmdir(work_dir.c_str());
  }
  return 0;
}
