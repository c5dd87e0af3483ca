// The printer: a device (the first parallel printer, /dev/lp0, unless the keeper names
// another) or a plain file that each line is appended to.
#pragma once
#include <string_view>

#include "shell/program.h"

// Writes the text and CR LF to the printer (Program::printerPath); a busy device is tried
// again for up to 10 seconds. Throws Failure with the printer's message ("Out of paper").
void printerLine(Program& p, std::string_view text);
