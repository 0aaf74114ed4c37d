#include "copy_path.h"

#include "copy_one.h"
#include "copy_options.h"
#include "operand_names.h"

bool copy_path(const copy_job& job) {
  valid_options(job.x);
  copy_job operand = job;
  operand.command_line_arg = true;
  operand.parent_status = nullptr;
  operand.ancestors = nullptr;
  bool first_dir_created = false;
  operand.first_dir_created = &first_dir_created;
  bool into_self = false;
  if (operand.copy_into_self == nullptr) operand.copy_into_self = &into_self;
  operand_source_name = job.src_name;
  operand_dest_name = job.dst_name;
  return copy_one(operand);
}
