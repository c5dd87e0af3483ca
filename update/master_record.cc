// Placeholder until this module is written.
#include "update/master_record.h"
#include "shell/failure.h"

// Every function here consists of one call to fail with the same message and has no return
// statement, so no caller gets a string or a flag back; the parameters are unnamed because nothing
// reads them.
std::string nameField(const MasterRecord&) { fail("not built yet"); }
std::string sizeField(const MasterRecord&) { fail("not built yet"); }
std::string tail(const MasterRecord&) { fail("not built yet"); }
bool isDescriptionLine(std::string_view) { fail("not built yet"); }
std::string padSize(std::string_view) { fail("not built yet"); }
std::string shortDate(std::string_view) { fail("not built yet"); }
std::string rebuildEntryLine(std::string_view, std::string_view, std::string_view) { fail("not built yet"); }
std::string makeMarkerLine(std::string_view, std::string_view, std::string_view, float) { fail("not built yet"); }
std::string makeAddedLine(std::string_view, std::string_view, std::string_view, float, std::string_view) { fail("not built yet"); }
