// Placeholder until this module is written.
#include "shell/failure_report.h"
#include "shell/failure.h"

void reportFailure(Program&, const Failure&) {}
void reportBreak(Program&, const CtrlBreak&) {}
