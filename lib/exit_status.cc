/*
 * Defines the single, writable failure status shared by the whole process.
 */
#include "exit_status.h"

int failure_exit_status = 1;
