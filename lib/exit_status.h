// The status with which the process frame ends a failing process.
#pragma once

// 1 unless the program sets another value at start-up.
extern int failure_exit_status;
