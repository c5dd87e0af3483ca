// The downloadable list's progress bar: "WORKING" over a double line on which two marks
// start together at column 34, move apart by one column per drawing and meet there again
// every 12th drawing.
#pragma once
#include "shell/program.h"

struct ProgressBar {
  int rightColumn = 34;  // the mark moving right, columns 35 to 45
  int leftColumn = 34;   // the mark moving left, columns 33 to 23
};

// One drawing: the caption on row 14, the bar on row 15 (which wipes the old marks), then
// both marks one column further apart, or back at 34 once past their ends.
void drawProgressBar(Program& p, ProgressBar& bar);
