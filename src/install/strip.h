// Running the strip program on an installed file.
#pragma once

// Runs strip_command on DEST (with "./" in front of a name beginning with
// "-") and waits for it. True when it exited with status 0; otherwise the
// failure has been reported.
bool run_strip(const char* dest);
