#include "reports/progress_bar.h"

#include <string>

#include "shell/console.h"

void drawProgressBar(Program& p, ProgressBar& bar) {
  setColor(p, 15);
  locate(p, 14, 31);
  printText(p, "WORKING");
  setColor(p, 1);
  locate(p, 15, 22);
  // A blank and 23 double horizontal lines, columns 22 to 45.
  static const std::string line = " " + std::string(23, '\xCD');
  printText(p, line, true);
  ++bar.rightColumn;
  --bar.leftColumn;
  if (bar.rightColumn >= 46) bar.rightColumn = 34;
  if (bar.leftColumn <= 22) bar.leftColumn = 34;
  setColor(p, 4);
  locate(p, 15, bar.rightColumn);
  printText(p, "\xAF", true);  // the right-pointing double angle
  locate(p, 15, bar.leftColumn);
  printText(p, "\xAE", true);  // the left-pointing double angle
}
