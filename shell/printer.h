// The printer: a device (the first parallel printer, /dev/lp0, unless the keeper names
// another), a plain file that each line is appended to, or a printer of the system's print
// spooler, which takes a whole report as one job through its `lp` command.
//
// Program::printerPath chooses: "lp:NAME" is the spooler's printer NAME ("lp:" alone its
// default printer); any other path is a device or a file. When the keeper has named no
// printer (QEXUPDATE_PRINTER unset) and /dev/lp0 is not there, as on most Linux machines,
// the report goes to the spooler's default printer.
#pragma once
#include <string>
#include <string_view>

#include "shell/program.h"

// Writes the text and CR LF to the printer device or file (Program::printerPath); a busy
// device is tried again for up to 10 seconds. Throws Failure with the printer's message
// ("Out of paper").
void printerLine(Program& p, std::string_view text);

// One report on its way to the printer. A device or a file takes each line as it comes, as
// printerLine writes it; for the spooler the lines are gathered and handed over as one job
// when the report ends, so that other users' jobs cannot come between its pages.
struct PrintJob {
  bool spooled = false;
  std::string spoolerPrinter;  // lp -d NAME; empty: the spooler's default printer
  std::string pending;         // the gathered lines, each with its CR LF
  // How long the spooler's command may take to accept the job before it counts as a
  // printer that does not answer.
  int spoolerWaitMilliseconds = 60000;
};

// Decides where the report goes. Opens nothing yet: a device is opened for each line.
PrintJob openPrintJob(const Program& p);

// Prints the line (device, file) or gathers it (spooler). Throws CtrlBreak on a break and
// Failure as printerLine does.
void addPrintLine(Program& p, PrintJob& job, std::string_view text);

// Ends the report. A spooled job with lines is given to `lp` on its standard input, and
// waited for. A spooler that is not installed fails with "Device timeout", as a printer
// that is not there does; one that refuses the job (exits other than 0) with "Device
// fault", and one that does not take it within spoolerWaitMilliseconds with "Device
// timeout". The failure names the printer ("lp", "lp:NAME"). A job that is never ended,
// because the report stopped with a failure or a break, is dropped: the spooler never
// prints half a report.
void endPrintJob(Program& p, PrintJob& job);
