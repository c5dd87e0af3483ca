// Placeholder until this module is written.
#include "shell/files.h"
#include "shell/failure.h"

void openFile(Program&, std::string_view, FileMode, int) { fail("not built yet"); }
std::string readField(Program&, int) { fail("not built yet"); }
std::string readLine(Program&, int) { fail("not built yet"); }
void writeLine(Program&, int, std::string_view) { fail("not built yet"); }
void writeText(Program&, int, std::string_view) { fail("not built yet"); }
bool atEnd(Program&, int) { fail("not built yet"); }
void closeFile(Program&, int) {}
void closeAll(Program&) {}
void printerLine(Program&, std::string_view) { fail("not built yet"); }
std::string messageForErrno(int) { return "Device I/O error"; }
