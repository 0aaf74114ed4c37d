// The names of the operand being copied, for messages deep in the engine
// that name the operand rather than the directory entry at hand. copy_path
// sets them for each operand.
#pragma once

extern const char* operand_source_name;
extern const char* operand_dest_name;
