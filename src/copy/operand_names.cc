/*
 * Defines the two shared operand names, null until first set.
 */
#include "operand_names.h"

const char* operand_source_name;
const char* operand_dest_name;
