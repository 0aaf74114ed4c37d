#include "close_stdio.h"
#include "program_start.h"

int main(int argc, char** argv) {
  start_program(argv[0], 2, at_exit_close_output);
  return argc > 1 ? 0 : 1;
}
