// The copy engine's record as installing needs it, before the options
// change a few of its fields.
#pragma once

#include "copy_options.h"

void install_copy_options_init(copy_options* x);
