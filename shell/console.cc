// Placeholder until this module is written.
#include "shell/console.h"
#include "shell/failure.h"

void clearScreen(Program&) {}
void locate(Program&, int, int) {}
void setColor(Program&, int, int) {}
void printText(Program&, std::string_view, bool) {}
void printNumber(Program&, float, bool) {}
void newLine(Program&) {}
std::string promptText(Program&, std::string_view, bool) { fail("not built yet"); }
float promptNumber(Program&, std::string_view) { fail("not built yet"); }
std::string pollKey(Program&) { return ""; }
void waitUntilKeyTyped(Program&) { fail("not built yet"); }
std::string waitKey(Program&) { fail("not built yet"); }
void discardTypeAhead(Program& p) { p.keys.clear(); }
void beep(Program& p, int, int) { ++p.beepCount; }
std::string todayText(Program&) { return "12-20-2026"; }
void checkBreak(Program&) {}
