// The three jobs from the command line, for cron and scripts: the dialogue's answers come
// from options, nothing needs a terminal, and the run ends with a summary and a status.
//
//   qexupdate update [--master FILE] [--dirlist FILE] [--new FILE] [--code TEXT]
//                    [--column N] [--index 1|2] [--memory 1|2] [--extra] [--diz] [--append]
//                    [--install-result [--keep N]]
//   qexupdate duplicates [--master FILE] (--report FILE | --printer) [--append]
//   qexupdate list [--master FILE] --output FILE [--append]
//   qexupdate check [--master FILE] [--dirlist FILE] [--all] --report FILE [--append]
//
// A file the job would append to that is already there is refused unless --append is given:
// a second run would double what the first wrote. "-" as the report or the list is standard
// output (the summary then goes to standard error). -h or --help shows the job's usage. The
// update first checks what would stop it (its inputs, the folder, the interpreter), and with
// --install-result renames its result to the master's name once it is done
// (update/install_result.h).
#pragma once

// True for the first word of an unattended run ("update", "duplicates", "list").
bool isUnattendedJob(const char* word);

// Runs the job that argv[1] names with the options after it. Returns the exit status: 0
// done (or its usage shown), 1 a failure (its report on standard error; an output already
// there and what the update checks first among them), 2 a usage error (nothing written), 75
// refused by the folder lock (another job is at work: try later), 130 after SIGINT, 143
// after SIGTERM, 129 after SIGHUP.
int runUnattended(int argc, char** argv);

// The usage lines of the three jobs, for --help.
extern const char* const unattendedUsage;

// The end of a run that wrote to standard output: it must have taken everything, its close
// included. Returns the status, or 1 (said on standard error) for a status of 0 when
// standard output failed or was closed from the start.
int finishStandardOutput(int status, bool closedFromStart);
