#include "app/unattended.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/program_setup.h"
#include "base/cp437.h"
#include "base/dos_names.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/scope_exit.h"
#include "base/shown_name.h"
#include "base/text_rules.h"
#include "page/write_page.h"
#include "reports/downloadable_list.h"
#include "reports/search_duplicates.h"
#include "shell/command.h"
#include "shell/console.h"
#include "shell/failure_report.h"
#include "shell/files.h"
#include "shell/folder_lock.h"
#include "shell/progress_line.h"
#include "shell/terminal.h"
#include "update/capture_listings.h"
#include "update/check_archives.h"
#include "update/install_result.h"
#include "update/run_update.h"
#include "update/work_files.h"

const char* const unattendedUsage =
    "       qexupdate update [--master FILE] [--dirlist FILE] [--new FILE]\n"
    "                        [--code TEXT] [--column N] [--index 1|2] [--memory 1|2]\n"
    "                        [--extra] [--diz] [--diz-lines N] [--append]\n"
    "                        [--tree DIR] [--left-out FILE] [--install-result [--keep N]]\n"
    "       qexupdate duplicates [--master FILE] (--report FILE | --printer) [--append]\n"
    "       qexupdate list [--master FILE] --output FILE [--append]\n"
    "       qexupdate page [--master FILE] --output FILE.html [--title TEXT] [--column N]\n"
    "                      [--new-days N] [--dirlist FILE | --tree DIR --link-base URL]\n"
    "                      [--json FILE.json] [--feed FILE.xml]\n"
    "       qexupdate check [--master FILE] [--dirlist FILE | --tree DIR] [--all]\n"
    "                       --report FILE [--append]\n";

namespace {

const char* const exitStatuses =
    "\n"
    "Exit status: 0 done; 1 a failure, said on standard error; 2 a usage error (nothing\n"
    "written); 75 another job is working in this folder (try again later); 129, 130\n"
    "and 143 stopped by SIGHUP, SIGINT and SIGTERM.\n";

const char* const updateHelp =
    "Usage: qexupdate update [--master FILE] [--dirlist FILE] [--new FILE]\n"
    "                        [--code TEXT] [--column N] [--index 1|2] [--memory 1|2]\n"
    "                        [--extra] [--diz] [--diz-lines N] [--append]\n"
    "                        [--tree DIR] [--left-out FILE] [--install-result [--keep N]]\n"
    "\n"
    "Updates the master directory as menu item 1 does with the same answers: lists every\n"
    "folder of the directory list, writes the new master directory with the current\n"
    "sizes, marks the entries whose file is gone (and lists them in fnfound.lst) and,\n"
    "with --extra, adds a line for every file the master directory lacks.\n"
    "\n"
    "  --master FILE   the master directory, only ever read (MASTER.DIR)\n"
    "  --dirlist FILE  the directory list, one folder a line (DIRLIST)\n"
    "  --new FILE      the new master directory (MASTER.NEW)\n"
    "  --code TEXT     the category code of the lines added (UPL)\n"
    "  --column N      the column the category code starts in, 20 to 200 (77)\n"
    "  --index 1|2     one index file per first character of the names, or per first\n"
    "                  two (1)\n"
    "  --memory 1|2    2 sorts the listings, so the lines added come in name order (1)\n"
    "  --extra         search the disks for files the master directory lacks\n"
    "  --diz           describe each file added by its archive's FILE_ID.DIZ (its first\n"
    "                  line, and the lines after it above the entry), and fill in the\n"
    "                  entries that still have <description unavailable>\n"
    "  --diz-lines N   the lines of a FILE_ID.DIZ taken, 1 (the description only) to 21\n"
    "                  (21)\n"
    "  --append        append to a new file or fnfound.lst that is already there\n"
    "  --tree DIR      list DIR and every folder under it, found at the start of the run\n"
    "                  (links to folders not followed), instead of the directory list\n"
    "  --left-out FILE write every path the listings left out to FILE, one a line, as\n"
    "                  the file system names it (FILE is replaced)\n"
    "  --install-result  after a run that is done, keep the master directory as\n"
    "                  MASTER.DIR.1 (the older ones shifted up) and fnfound.lst as\n"
    "                  fnfound.lst.1, and rename the new file to the master's name\n"
    "  --keep N        how many earlier master directories to keep, 1 to 99 (7)\n"
    "  -h, --help      show this text\n"
    "\n"
    "Before it runs anything it checks that the master directory and the directory list\n"
    "can be read, that the list names a folder, that this folder can be written and that\n"
    "the command interpreter is there. It ends with a summary on standard output; files\n"
    "left out and names in more than one folder are named on standard error.\n";

const char* const duplicatesHelp =
    "Usage: qexupdate duplicates [--master FILE] (--report FILE | --printer) [--append]\n"
    "\n"
    "Searches the master directory for duplicate lines as menu item 2 does: an entry\n"
    "whose name, or a description line whose first 15 characters, an earlier line has.\n"
    "\n"
    "  --master FILE   the master directory (MASTER.DIR)\n"
    "  --report FILE   the report, appended to; - writes it to standard output, and the\n"
    "                  summary then goes to standard error\n"
    "  --printer       print the report (see QEXUPDATE_PRINTER in qexupdate --help)\n"
    "  --append        append to a report that is already there\n"
    "  -h, --help      show this text\n";

const char* const listHelp =
    "Usage: qexupdate list [--master FILE] --output FILE [--append]\n"
    "\n"
    "Writes the downloadable file list as menu item 3 does: every line of the master\n"
    "directory cut to 76 characters, each run of description lines behind the entry\n"
    "that follows it.\n"
    "\n"
    "  --master FILE   the master directory (MASTER.DIR)\n"
    "  --output FILE   the list, appended to; - writes it to standard output, and the\n"
    "                  summary then goes to standard error\n"
    "  --append        append to a list that is already there\n"
    "  -h, --help      show this text\n";

struct UsageError {
  std::string message;
};

// -h or --help among a job's options: its usage, and nothing run.
struct HelpWanted {};

// The options a job takes: those with a value, and the flags.
struct JobOptions {
  std::map<std::string, std::string> values;
  std::map<std::string, bool> flags;
};

JobOptions parseOptions(int argc, char** argv, const std::vector<std::string>& valued,
                        const std::vector<std::string>& flagged) {
  JobOptions options;
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    std::string value;
    bool hasValue = false;
    if (std::size_t equals = word.find('=');
        word.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = word.substr(equals + 1);
      word = word.substr(0, equals);
      hasValue = true;
    }
    if (word == "--help" || word == "-h") throw HelpWanted{};
    bool isValued = false, isFlag = false;
    for (const std::string& name : valued) isValued = isValued || word == "--" + name;
    for (const std::string& name : flagged) isFlag = isFlag || word == "--" + name;
    if (isFlag && !hasValue) {
      options.flags[word.substr(2)] = true;
    } else if (isValued) {
      if (!hasValue) {
        if (i + 1 >= argc) throw UsageError{"option " + word + " needs a value"};
        value = argv[++i];
      }
      options.values[word.substr(2)] = value;
    } else {
      throw UsageError{"unknown option '" + word + "'"};
    }
  }
  return options;
}

std::string valueOr(const JobOptions& options, const std::string& name, const char* fallback) {
  auto found = options.values.find(name);
  return found == options.values.end() ? fallback : found->second;
}

// A name or text as the dialogue would take it typed: the command line's UTF-8 turned into
// the PC character set, which the answer's quotes then hold exactly.
std::string dialogueText(const std::string& what, const std::string& utf8) {
  std::optional<std::string> converted = utf8ToCp437(utf8);
  auto untypable = [](char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127 || c == '"';  // keys of the editor, or the quote itself
  };
  if (!converted || std::any_of(converted->begin(), converted->end(), untypable))
    throw UsageError{what + " '" + utf8 + "' cannot be given to the dialogue"};
  const std::string& text = *converted;
  if (text.size() + 2 > 255) throw UsageError{what + " is longer than an answer may be"};
  return text;
}

// A number answer within [low, high]: the dialogue would quietly take its default instead.
std::string numberText(const JobOptions& options, const std::string& name, const char* fallback,
                       float low, float high, bool whole) {
  std::string text = valueOr(options, name, fallback);
  NumberAnswer answer = parseNumberAnswer(text);
  if (answer.status != NumberAnswerStatus::ok || text.find_first_not_of(" ") == std::string::npos ||
      answer.value < low || answer.value > high ||
      (whole && answer.value != static_cast<float>(static_cast<long>(answer.value))))
    throw UsageError{"--" + name + " must be " +
                     (whole ? std::string("1 or 2")
                            : "from " + std::to_string(static_cast<int>(low)) + " to " +
                                  std::to_string(static_cast<int>(high))) +
                     ", not '" + text + "'"};
  return text;
}

// Types a text answer: in quotes, so that blanks and commas stay as they are.
void typeAnswer(Program& p, const std::string& text) {
  for (char c : "\"" + text + "\"\r") p.keys.emplace_back(1, c);
}

void typeRaw(Program& p, const std::string& text) {
  for (char c : text + "\r") p.keys.emplace_back(1, c);
}

long fileSize(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The lines a job appended to a file: the CR LF ends behind where the file ended before.
long linesAppended(const std::string& name, long sizeBefore) {
  FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return 0;
  std::fseek(file, sizeBefore, SEEK_SET);
  long lines = 0;
  int previous = 0, c;
  while ((c = std::fgetc(file)) != EOF) {
    if (previous == '\r' && c == '\n') ++lines;
    previous = c;
  }
  std::fclose(file);
  return lines;
}

// --diz-lines: a whole number of lines from 1 to 21.
int archiveTextLinesOption(const JobOptions& options) {
  std::string text = valueOr(options, "diz-lines", "21");
  char* end = nullptr;
  long lines = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || lines < 1 || lines > 21)
    throw UsageError{"--diz-lines must be from 1 to 21, not '" + text + "'"};
  return static_cast<int>(lines);
}

const std::vector<std::string> updateValues = {"master",    "dirlist", "new",     "code",
                                               "column",    "index",   "memory",  "keep",
                                               "diz-lines", "tree",    "left-out"};

// A name the dialogue would refuse as one of the update's own work files.
void refuseWorkFile(const JobOptions& options, const std::string& name, const char* fallback,
                    const std::string& text) {
  if (namesWorkFile(upperCase(text)))
    throw UsageError{"--" + name + " '" + valueOr(options, name, fallback) +
                     "' is one of the update's own work files; name another file"};
}

// A file the update reads: what it is to the keeper, its name as the command line gave it,
// and as the dialogue takes it.
struct Input {
  const char* role;
  std::string shown;
  std::string dosName;
};

struct UpdateNames {
  Input master, list;
  std::string newFile;  // as the dialogue takes it
};

// The update dialogue's answers, checked as a script needs them checked.
UpdateNames queueUpdateAnswers(Program& p, const JobOptions& options) {
  namespace answer = updateAnswer;
  auto text = [&](const DialogueAnswer& asked) {
    return dialogueText(std::string("--") + asked.option,
                        valueOr(options, asked.option, asked.byDefault));
  };
  auto number = [&](const DialogueAnswer& asked, bool whole) {
    return numberText(options, asked.option, asked.byDefault, asked.low, asked.high, whole);
  };
  std::string master = text(answer::master);
  std::string list = text(answer::directoryList);
  std::string newFile = text(answer::newFile);
  std::string code = text(answer::categoryCode);
  std::string column = number(answer::categoryColumn, false);
  std::string index = number(answer::indexType, true);
  std::string memory = number(answer::memoryType, true);
  for (const std::string* name : {&master, &list, &newFile})
    if (name->empty()) throw UsageError{"a file name may not be empty"};
  if (upperCase(master) == upperCase(newFile))
    throw UsageError{"the master directory and the new file can not be the same"};
  for (const auto& [asked, given] :
       {std::pair{&answer::master, &master}, std::pair{&answer::directoryList, &list},
        std::pair{&answer::newFile, &newFile}})
    refuseWorkFile(options, asked->option, asked->byDefault, *given);
  for (const std::string& answer : {master, list, newFile}) typeAnswer(p, answer);
  // --append: the dialogue asks whether to add to a new file that holds lines.
  if (options.flags.count("append") && holdsLines(upperCase(newFile))) typeRaw(p, "Y");
  typeAnswer(p, code);
  for (const std::string& answer : {column, index, memory}) typeRaw(p, answer);
  typeRaw(p, "");                                        // Hit ENTER to Continue...
  typeRaw(p, options.flags.count("extra") ? "y" : "n");  // the extra-file search
  return {{"the master directory",
           valueOr(options, answer::master.option, answer::master.byDefault), upperCase(master)},
          {"the directory list",
           valueOr(options, answer::directoryList.option, answer::directoryList.byDefault),
           upperCase(list)},
          upperCase(newFile)};
}

// What would make a file the update reads fail it: at the merge, after every folder was
// listed, for the master directory. Empty when nothing does.
std::string unreadable(const Input& input) {
  std::string name = std::string(input.role) + " " + input.shown;
  std::string path;
  try {
    path = resolveDosPath(input.dosName);
  } catch (const Failure& failure) {
    return name + " cannot be reached (" + failure.message + ")";
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return name +
           (errno == ENOENT ? " is not there" : " cannot be read (" + messageForErrno(errno) + ")");
  if (S_ISDIR(info.st_mode)) return name + " is a folder, not a file";
  if (!S_ISREG(info.st_mode)) return name + " is not a plain file";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return name + " cannot be read (" + messageForErrno(errno) + ")";
  close(fd);
  return "";
}

// Before the update runs anything, everything that would stop it at its first steps, or
// only at the merge after every folder was listed, in the keeper's words.
std::vector<std::string> updateObstacles(Program& p, const UpdateNames& names) {
  std::vector<std::string> obstacles;
  for (const Input* input : {&names.master, &names.list}) {
    if (input == &names.list && !p.settings.treeFolder.empty()) {
      // The tree's folders are found when the run starts; its root must be a folder now.
      struct stat info;
      if (stat(p.settings.treeFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        obstacles.push_back("the tree " + p.settings.treeFolder + " is not a folder");
      continue;
    }
    std::string problem = unreadable(*input);
    if (!problem.empty()) {
      obstacles.push_back(problem);
    } else if (input == &names.list) {
      try {
        if (countListedFolders(p, input->dosName) == 0)
          obstacles.push_back(noFolderMessage(input->shown));
      } catch (const Failure& failure) {
        obstacles.push_back(std::string(input->role) + " " + input->shown + " cannot be read (" +
                            failure.message + ")");
      }
    }
  }
  if (std::optional<std::string> folder = unwritableFolder())
    obstacles.push_back("this folder (" + *folder +
                        ") cannot be written: the update makes its work files and results there");
  std::string interpreter = interpreterProblem(p);
  if (!interpreter.empty()) obstacles.push_back(interpreter);
  return obstacles;
}

// A line on standard error: every name in it from outside (a name on disk, an argument)
// shown by the one rule, so that none can steer the terminal.
void sayLine(const std::string& line) {
  std::fprintf(stderr, "%s\n", shownName(line).c_str());
}

void say(const std::string& text) {
  sayLine("qexupdate: " + text);
}

int statusForSignal(int signal) {
  return signal == SIGTERM ? 143 : signal == SIGHUP ? 129 : 130;
}

// How every job that stopped ends, called from the job's catch: the failure said with where
// it happened, a break with the status of its signal, an answer the dialogue refused, a lack
// of memory; the progress line cleared and the files closed first. A job another holds the
// folder for may simply run later, and its status (75) lets cron wrappers retry it.
int stoppedJobStatus(Program& p) {
  endProgressLine(p);
  closeAll(p);
  try {
    throw;
  } catch (const Failure& failure) {
    say(cp437ToUtf8(failureText(p, failure)));
    return exitStatusForFailure(failure);
  } catch (const CtrlBreak&) {
    say("stopped " + cp437ToUtf8(p.step));
    return statusForSignal(pendingSignal());
  } catch (const ScriptExhausted&) {
    say("an answer was refused " + cp437ToUtf8(p.step));
    return 1;
  } catch (const std::bad_alloc&) {
    say("Out of string space " + cp437ToUtf8(p.step));
    return 1;
  }
}

// A file the job appends to: its name as the command line gave it, and as the job opens it.
struct Output {
  std::string shown;
  std::string dosName;
};

// Whether anything is there under the name, found as the job finds it (a link or a folder
// counts). A name the job cannot open is not there: the job then says why. Where the look
// itself fails, nobody can tell, and the job does not start.
bool isThere(const Output& output) {
  std::string path;
  try {
    path = resolveDosPath(output.dosName);
  } catch (const Failure&) {
    return false;
  }
  struct stat info;
  // A device, FIFO or socket is no output left by a run: opening it refuses it, and says so.
  if (lstat(path.c_str(), &info) == 0)
    return !(S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode) ||
             S_ISSOCK(info.st_mode));
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw failureForErrno(errno, output.dosName);
}

// An output that is there would be appended to: after a run that was stopped part way, or on
// a night the keeper did not rename the result, the catalogue would be doubled.
std::string alreadyThere(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  const char* them = names.size() == 1 ? "it" : "them";
  return list + (names.size() == 1 ? " is" : " are") + " already there: rename or remove " + them +
         ", or give --append to add this run's lines to " + them;
}

// The Linux file a DOS name stands for, as the job opens it.
std::string linuxPathOf(const std::string& name) {
  try {
    return resolveDosPath(name);
  } catch (const Failure&) {
    return name;
  }
}

// With --install-result: how many earlier master directories are kept; 0 without it.
int keptMasters(const JobOptions& options, bool append) {
  bool installing = options.flags.count("install-result") > 0;
  if (!installing) {
    if (options.values.count("keep")) throw UsageError{"--keep needs --install-result"};
    return 0;
  }
  if (append)
    throw UsageError{
        "--install-result and --append do not go together: a result is installed "
        "whole, never appended to"};
  std::string text = valueOr(options, "keep", "7");
  if (text.empty() || text.size() > 2 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < 1)
    throw UsageError{"--keep must be from 1 to 99, not '" + text + "'"};
  return std::stoi(text);
}

// The files an install renames, found as the update finds them.
ResultNames resultNamesOf(const UpdateNames& names) {
  return {linuxPathOf(names.master.dosName), linuxPathOf(names.newFile),
          linuxPathOf(notFoundListFile)};
}

// Outputs there before a run that installs its result: a run before it failed or was stopped
// (or its install was cut off before anything of it could be completed).
std::string leftUnfinished(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : " and ") + names[i];
  return list + (names.size() == 1 ? " is" : " are") +
         " already there, left by a run that did not finish: see to " +
         (names.size() == 1 ? "it and remove it" : "them and remove them") +
         ", and the next run installs its own result";
}

std::string updateSummary(const Program& p, bool extra) {
  const UpdateSettings& s = p.settings;
  const UpdateCounts& c = s.counts;
  std::string text = cp437ToUtf8(s.newFileName) + ": " + std::to_string(c.masterLines) +
                     " lines from " + cp437ToUtf8(s.masterFileName) + "; " +
                     std::to_string(c.found) + " entries found (" + std::to_string(c.sizesChanged) +
                     " sizes changed), " + std::to_string(c.notFound) + " not found (fnfound.lst)";
  text += extra ? ", " + std::to_string(c.added) + " added" : ", no extra-file search";
  if (c.leftOutNames > 0)
    text += "; " + std::to_string(c.leftOutNames) + (c.leftOutNames == 1 ? " file" : " files") +
            " left out (names not 8.3)";
  if (c.leftOutOthers > 0)
    text += "; " + std::to_string(c.leftOutOthers) +
            (c.leftOutOthers == 1 ? " entry" : " entries") + " left out (neither file nor folder)";
  if (c.foldersNotListed > 0)
    text += "; " + std::to_string(c.foldersNotListed) +
            (c.foldersNotListed == 1 ? " folder" : " folders") + " not listed (names not 8.3)";
  if (c.sharedNames > 0)
    text += "; " + std::to_string(c.sharedNames) + (c.sharedNames == 1 ? " name" : " names") +
            " in more than one folder";
  if (c.caseTwins > 0)
    text += "; " + std::to_string(c.caseTwins) + (c.caseTwins == 1 ? " name" : " names") +
            " in two letter cases in one folder";
  if (s.describeAddedFiles)
    text += "; " + std::to_string(c.descriptionsFilled) +
            (c.descriptionsFilled == 1 ? " description" : " descriptions") + " filled in";
  if (c.archivesUnread > 0)
    text += "; " + std::to_string(c.archivesUnread) +
            (c.archivesUnread == 1 ? " archive" : " archives") + " not read";
  return text;
}

// What an update left out or merged without a word on its screens, named on standard error:
// each on a line of its own, then at most three examples, one a line.
std::vector<std::string> listingWarnings(const Program& p) {
  const UpdateCounts& c = p.settings.counts;
  std::vector<std::string> warnings;
  auto warn = [&](long count, const char* one, const char* many, const std::string& why,
                  const std::vector<std::string>& examples) {
    if (count <= 0) return;
    warnings.push_back("qexupdate: warning: " + std::to_string(count) + (count == 1 ? one : many) +
                       why + (examples.empty() ? "" : ":"));
    for (const std::string& example : examples) warnings.push_back("qexupdate:   " + example);
    if (!examples.empty() && count > static_cast<long>(examples.size()))
      warnings.push_back("qexupdate:   ...");
  };
  warn(c.leftOutNames, " file was", " files were",
       " left out, since the catalogue holds only 8.3 names in code page 437", c.leftOutExamples);
  warn(c.leftOutOthers, " entry was", " entries were", " left out, being neither file nor folder",
       c.leftOutOtherExamples);
  warn(c.foldersNotListed, " folder was", " folders were",
       " not listed, since its name is not 8.3 and no line of the directory list names it",
       c.folderNotListedExamples);
  warn(c.blankListLines, " blank line", " blank lines",
       " of " + cp437ToUtf8(p.settings.directoryListFileName) + " named no folder (skipped)", {});
  warn(c.caseTwins, " name is", " names are",
       " in one folder in two letter cases, which the catalogue cannot tell apart (ONE.ZIP and "
       "one.zip are both ONE.ZIP)",
       c.caseTwinExamples);
  warn(c.sharedNames, " name is", " names are",
       " in more than one folder; the catalogue holds no folder, so the entries of such a name "
       "are paired with its files by their sizes",
       c.sharedNameExamples);
  for (const std::string& archive : c.archiveWarnings)
    warnings.push_back("qexupdate: warning: " + archive);
  if (c.archivesUnread > static_cast<long>(c.archiveWarnings.size()))
    warnings.push_back(
        "qexupdate: warning: and " +
        std::to_string(c.archivesUnread - static_cast<long>(c.archiveWarnings.size())) +
        " more archives not read");
  return warnings;
}

std::string missingFoldersWarning(const Program& p) {
  const std::vector<std::string>& missing = p.settings.counts.missingFolders;
  if (missing.empty()) return "";
  std::string text = "qexupdate: warning: " + std::to_string(missing.size()) +
                     (missing.size() == 1 ? " listed folder does not" : " listed folders do not") +
                     " exist, so every file there is marked not found: ";
  for (std::size_t i = 0; i < missing.size() && i < 3; ++i)
    text += (i ? ", " : "") + shownFolder(missing[i]);
  if (missing.size() > 3) text += ", ...";
  return text;
}

int usage(const std::string& message) {
  say(message);
  std::fprintf(stderr, "Usage: qexupdate [-h | --help | -V | --version | --diz]\n%s",
               unattendedUsage);
  return 2;
}

// Standard output and standard error as the job found them. A descriptor that was closed
// is opened on /dev/null at once, so that no file the job opens takes its number (and
// with it the summary, or a report); a closed standard output is still the job's failure.
// True when standard output was closed.
bool guardStandardDescriptors() {
  bool outputClosed = false;
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
    if (fd == STDOUT_FILENO) outputClosed = true;
  }
  return outputClosed;
}

}  // namespace

// What every tool does at its end: standard output must have taken everything written to
// it, its close included. A failure is the job's status 1, said on standard error.
int finishStandardOutput(int status, bool closed) {
  std::string problem;
  if (closed) {
    problem = "it is closed";
  } else {
    int error = std::fflush(stdout) != 0 || std::ferror(stdout) ? (errno != 0 ? errno : EIO) : 0;
    if (std::fclose(stdout) != 0 && error == 0) error = errno;
    if (error != 0) problem = error == EPIPE ? "its reader went away" : messageForErrno(error);
  }
  if (problem.empty()) return status;
  say("standard output could not be written (" + problem + ")");
  return status == 0 ? 1 : status;
}

namespace {

// A job whose text goes to standard output: a closed one cannot take it. Said once: the job
// then ends without a word more about it.
bool refuseClosedStandardOutput(bool& closed) {
  if (!closed) return false;
  say("standard output is closed: there is nowhere to write to");
  closed = false;
  return true;
}

std::string checkSummaryText(const std::string& report, const CheckSummary& summary) {
  return report + ": " + std::to_string(summary.tested) +
         (summary.tested == 1 ? " archive" : " archives") + " tested, " +
         std::to_string(summary.bytesRead) + " bytes read, " + std::to_string(summary.damaged) +
         " damaged, " + std::to_string(summary.encrypted) + " encrypted; " +
         std::to_string(summary.notArchives) +
         (summary.notArchives == 1 ? " file not an archive" : " files not archives") + ", skipped";
}

const char* helpFor(const std::string& job) {
  return job == "update" ? updateHelp : job == "duplicates" ? duplicatesHelp : listHelp;
}

}  // namespace

namespace {

const char* const pageHelp =
    "Usage: qexupdate page [--master FILE] --output FILE.html [--title TEXT] [--column N]\n"
    "                      [--new-days N] [--dirlist FILE | --tree DIR --link-base URL]\n"
    "                      [--json FILE.json] [--feed FILE.xml]\n"
    "\n"
    "Writes the catalogue as one self-contained web page: the entries of the\n"
    "downloadable list in its order with their description lines, a search box, a\n"
    "category filter, sorting by name, size and date, and a chart of files per category\n"
    "code (the word at --column, default 77). The page is the one output that is\n"
    "replaced, not appended to: it is written beside FILE.html and renamed over it.\n"
    "--output - writes it to standard output, and the summary to standard error.\n"
    "\n"
    "  --new-days N       files dated in the last N days are new (default 30, 1 to 36500)\n"
    "  --dirlist FILE     the directory list: each file found in its folders links to\n"
    "  --link-base URL    URL followed by the file's path under the folders' common root\n"
    "  --tree DIR         DIR and every folder under it, in place of --dirlist, as the\n"
    "                     update takes them\n"
    "  --json FILE.json   also writes every entry as JSON, one object a line\n"
    "  --feed FILE.xml    also writes the new files as an RSS 2.0 feed\n";

// qexupdate page: the catalogue as a web page, which replaces FILE.html whole.
int runPageJob(int argc, char** argv, bool& outputClosed) {
  PageRequest request;
  try {
    JobOptions options = parseOptions(argc, argv,
                                      {"master", "output", "title", "column", "new-days", "dirlist",
                                       "tree", "link-base", "json", "feed"},
                                      {});
    if (!options.values.count("output")) throw UsageError{"page needs --output FILE.html"};
    request.masterName =
        dialogueText("--master", valueOr(options, "master", updateAnswer::master.byDefault));
    request.outputPath = options.values["output"];
    request.title = valueOr(options, "title", request.title.c_str());
    request.categoryColumn = static_cast<int>(roundHalfEven(
        parseNumberAnswer(numberText(options, "column", "77", 20, 200, false)).value));
    if (request.masterName.empty() || request.outputPath.empty() || request.title.empty())
      throw UsageError{"--master, --output and --title may not be empty"};
    std::string days = valueOr(options, "new-days", "30");
    if (days.empty() || days.size() > 5 ||
        days.find_first_not_of("0123456789") != std::string::npos || std::stoi(days) < 1 ||
        std::stoi(days) > 36500)
      throw UsageError{"--new-days must be from 1 to 36500, not '" + days + "'"};
    request.newDays = std::stoi(days);
    const bool folders = options.values.count("dirlist") || options.values.count("tree");
    if (options.values.count("dirlist") && options.values.count("tree"))
      throw UsageError{"--tree and --dirlist both name the folders to list; give one"};
    if (folders != (options.values.count("link-base") > 0))
      throw UsageError{"--dirlist (or --tree) and --link-base go together"};
    if (folders) {
      request.directoryList = dialogueText(
          "--dirlist", valueOr(options, "dirlist", updateAnswer::directoryList.byDefault));
      request.treeFolder = valueOr(options, "tree", "");  // a Linux path, its bytes as given
      request.linkBase = options.values["link-base"];
      if ((options.values.count("dirlist") && request.directoryList.empty()) ||
          (options.values.count("tree") && request.treeFolder.empty()) || request.linkBase.empty())
        throw UsageError{"--dirlist, --tree and --link-base may not be empty"};
    }
    request.jsonPath = valueOr(options, "json", "");
    request.feedPath = valueOr(options, "feed", "");
    if (request.jsonPath == "-" || request.feedPath == "-")
      throw UsageError{"--json and --feed name files, not standard output"};
    for (std::size_t at = 0; at < request.linkBase.size();) {
      std::optional<char32_t> c = decodeUtf8(request.linkBase, at);
      if (!c || *c <= 32 || *c == 127)
        throw UsageError{"--link-base must be an address without blanks"};
    }
    for (std::size_t at = 0; at < request.title.size();) {
      std::optional<char32_t> c = decodeUtf8(request.title, at);
      if (!c || *c < 32 || *c == 127) throw UsageError{"--title must be printable UTF-8 text"};
    }
  } catch (const UsageError& error) {
    return usage(error.message);
  } catch (const HelpWanted&) {
    std::fputs(pageHelp, stdout);
    std::fputs(exitStatuses, stdout);
    return 0;
  }
  const bool toStandardOutput = request.outputPath == "-";
  if (toStandardOutput && refuseClosedStandardOutput(outputClosed)) return 1;
  installSignalHandlers();
  auto program = std::make_unique<Program>();
  Program& p = *program;
  setUpProgram(p);
  try {
    long long bytes = 0;
    PageSummary summary = writePage(p, request, bytes);
    closeAll(p);
    std::fprintf(toStandardOutput ? stderr : stdout,
                 "%s: %lld %s and %lld not found on a page of %lld bytes\n",
                 toStandardOutput ? "standard output" : shownName(request.outputPath).c_str(),
                 summary.files, summary.files == 1 ? "file" : "files", summary.missing, bytes);
    return 0;
  } catch (...) {
    return stoppedJobStatus(p);
  }
}

const char* const checkHelp =
    "Usage: qexupdate check [--master FILE] [--dirlist FILE | --tree DIR] [--all]\n"
    "                       --report FILE [--append]\n"
    "\n"
    "Tests every archive of the catalogue found in the folders of the directory list, as\n"
    "the update finds them: every entry decompressed and its CRC or the format's own\n"
    "check verified, each archive read in a child process bounded in memory and\n"
    "processor time. The report has a line for each archive that is damaged, truncated,\n"
    "encrypted or cannot be read, or that was given up at a limit; files that are no\n"
    "archive are skipped and counted. The status is 1 when an archive was found wrong.\n"
    "\n"
    "  --master FILE   the master directory, whose entries name the files (MASTER.DIR)\n"
    "  --dirlist FILE  the directory list, one folder a line (DIRLIST)\n"
    "  --tree DIR      DIR and every folder under it, instead of the directory list\n"
    "  --all           every file of the listed folders, not only the catalogue's\n"
    "  --report FILE   the report, appended to; - writes it to standard output, and the\n"
    "                  summary then goes to standard error\n"
    "  --append        append to a report that is already there\n"
    "  -h, --help      show this text\n";

// qexupdate check: every archive tested whole, the ones found wrong reported.
int runCheckJob(int argc, char** argv, bool& outputClosed) {
  CheckRequest request;
  std::string reportGiven;
  bool append = false;
  try {
    JobOptions options =
        parseOptions(argc, argv, {"master", "dirlist", "tree", "report"}, {"all", "append"});
    if (!options.values.count("report")) throw UsageError{"check needs --report FILE"};
    if (options.values.count("tree")) {
      if (options.values.count("dirlist"))
        throw UsageError{"--tree and --dirlist both name the folders to list; give one"};
      request.treeFolder = options.values["tree"];  // a Linux path, its bytes as given
      if (request.treeFolder.empty()) throw UsageError{"--tree may not be empty"};
    }
    request.masterName = upperCase(
        dialogueText("--master", valueOr(options, "master", updateAnswer::master.byDefault)));
    request.directoryListName = upperCase(dialogueText(
        "--dirlist", valueOr(options, "dirlist", updateAnswer::directoryList.byDefault)));
    request.allFiles = options.flags.count("all") > 0;
    append = options.flags.count("append") > 0;
    reportGiven = options.values["report"];
    request.reportName = reportGiven == "-" ? reportGiven : dialogueText("--report", reportGiven);
    if (request.masterName.empty() || request.directoryListName.empty() || reportGiven.empty())
      throw UsageError{"a file name may not be empty"};
  } catch (const UsageError& error) {
    return usage(error.message);
  } catch (const HelpWanted&) {
    std::fputs(checkHelp, stdout);
    std::fputs(exitStatuses, stdout);
    return 0;
  }
  const bool toStandardOutput = reportGiven == "-";
  if (toStandardOutput && refuseClosedStandardOutput(outputClosed)) return 1;
  installSignalHandlers();
  auto program = std::make_unique<Program>();
  Program& p = *program;
  setUpProgram(p);
  if (toStandardOutput) p.standardOutputName = reportGiven;
  p.progressOnStandardError = isatty(STDERR_FILENO) == 1;
  CheckSummary summary;
  try {
    if (!toStandardOutput && !append && isThere({reportGiven, request.reportName})) {
      say(alreadyThere({reportGiven}));
      return 1;
    }
    summary = checkArchives(p, request);
    closeAll(p);
  } catch (...) {
    return stoppedJobStatus(p);
  }
  std::fprintf(
      toStandardOutput ? stderr : stdout, "%s\n",
      checkSummaryText(toStandardOutput ? "standard output" : shownName(reportGiven), summary)
          .c_str());
  return summary.damaged > 0 ? 1 : 0;
}

}  // namespace

namespace {

// The update, the duplicate search and the list: the menu's three jobs, run with the
// dialogue's answers typed from their options.
int runMenuJob(int argc, char** argv, bool& outputClosed) {
  const std::string job = argv[1];
  auto program = std::make_unique<Program>();
  Program& p = *program;
  std::string outputName;
  long outputBefore = 0;
  long listLines = 0;  // counted by the list as it writes them
  bool extra = false, printer = false, append = false;
  int keep = 0;            // with --install-result: the earlier masters kept
  bool installed = false;  // the result took the master's name
  bool listKept = false;   // and fnfound.lst went with it
  std::vector<Output> outputs;
  std::optional<UpdateNames> updateNames;
  bool toStandardOutput = false;
  std::string startStep;  // as the job names its start, should its lock be refused
  try {
    if (job == "update") {
      JobOptions options =
          parseOptions(argc, argv, updateValues, {"extra", "diz", "append", "install-result"});
      extra = options.flags.count("extra") > 0;
      append = options.flags.count("append") > 0;
      keep = keptMasters(options, append);
      p.settings.describeAddedFiles = options.flags.count("diz") > 0;
      p.settings.archiveTextLines = archiveTextLinesOption(options);
      if (options.values.count("tree")) {
        if (options.values.count("dirlist"))
          throw UsageError{"--tree and --dirlist both name the folders to list; give one"};
        p.settings.treeFolder = options.values["tree"];  // a Linux path, its bytes as given
        if (p.settings.treeFolder.empty()) throw UsageError{"--tree may not be empty"};
      }
      if (options.values.count("left-out")) {
        p.settings.leftOutFile = options.values["left-out"];  // a Linux path, as given
        if (p.settings.leftOutFile.empty()) throw UsageError{"--left-out may not be empty"};
      }
      updateNames = queueUpdateAnswers(p, options);
      outputs = {{valueOr(options, updateAnswer::newFile.option, updateAnswer::newFile.byDefault),
                  updateNames->newFile},
                 {notFoundListFile, notFoundListFile}};
      startStep = "at the start of the update";
    } else {
      // The report and the list: "-" is standard output, which nothing is already in and
      // which --append has nothing to add to.
      bool duplicates = job == "duplicates";
      JobOptions options =
          duplicates ? parseOptions(argc, argv, {"master", "report"}, {"printer", "append"})
                     : parseOptions(argc, argv, {"master", "output"}, {"append"});
      append = options.flags.count("append") > 0;
      startStep = duplicates ? "while searching for duplicate files"
                             : "at the start of the downloadable list";
      const std::string option = duplicates ? "report" : "output";
      printer = options.flags.count("printer") > 0;
      bool toFile = options.values.count(option) > 0;
      if (duplicates && printer == toFile)
        throw UsageError{"duplicates needs --report FILE or --printer"};
      if (!duplicates && !toFile) throw UsageError{"list needs --output FILE"};
      std::string master =
          dialogueText("--master", valueOr(options, "master", updateAnswer::master.byDefault));
      if (toFile) {
        const std::string& given = options.values[option];
        if (given == "-") {
          if (refuseClosedStandardOutput(outputClosed)) return 1;
          toStandardOutput = true;
          outputName = given;
          p.standardOutputName = given;
        } else {
          outputName = dialogueText("--" + option, given);
          if (outputName.empty()) throw UsageError{"--" + option + " may not be empty"};
          outputs = {{given, outputName}};
        }
        if (!duplicates && upperCase(master) == upperCase(outputName))
          throw UsageError{"the master directory and the list can not be the same"};
      }
      typeAnswer(p, master);
      if (duplicates) typeRaw(p, printer ? "P" : "F");
      if (toFile) typeAnswer(p, outputName);
      if (duplicates) typeRaw(p, "");  // Hit ENTER to continue...
    }
  } catch (const UsageError& error) {
    return usage(error.message);
  } catch (const HelpWanted&) {
    std::fputs(helpFor(job), stdout);
    std::fputs(exitStatuses, stdout);
    return 0;
  }

  installSignalHandlers();
  setUpProgram(p);
  p.progressOnStandardError = isatty(STDERR_FILENO) == 1;
  p.screenUnseen = true;  // the job shows a summary and a progress line, never the screen
  int status = 0;
  try {
    // The look at the inputs and outputs and the job hold one lock, so that no other job
    // makes an output between the two.
    p.step = startStep;
    lockFolder(p);
    ScopeExit unlocking([&] { unlockFolder(p); });
    if (keep > 0 && completeInterruptedInstall(p, resultNamesOf(*updateNames))) {
      say(outputs[0].shown + ", left by a run whose install was cut off, is " +
          updateNames->master.shown + " now");
      p.step = startStep;
    }
    if (updateNames) {
      std::vector<std::string> obstacles = updateObstacles(p, *updateNames);
      if (keep > 0) {
        std::string problem =
            installProblem(resultNamesOf(*updateNames), updateNames->master.shown);
        if (!problem.empty()) obstacles.push_back(problem);
      }
      for (const std::string& obstacle : obstacles) say(obstacle);
      if (!obstacles.empty()) return 1;
    }
    if (!append) {
      std::vector<std::string> there;
      for (const Output& output : outputs)
        if (isThere(output)) there.push_back(output.shown);
      if (!there.empty()) {
        say(keep > 0 ? leftUnfinished(there) : alreadyThere(there));
        return 1;
      }
    }
    if (!outputName.empty() && !toStandardOutput) outputBefore = fileSize(linuxPathOf(outputName));
    if (job == "update")
      runUpdate(p);
    else if (job == "duplicates")
      searchDuplicates(p);
    else
      createDownloadableList(p, listLines);
    closeAll(p);
    if (keep > 0) {
      // Nothing is renamed after a break, also one that came as the run ended.
      if (int signal = pendingSignal()) throw CtrlBreak{signal == SIGHUP};
      ResultNames result = resultNamesOf(*updateNames);
      listKept = isThere({outputs[1].shown, notFoundListFile});
      installResult(p, result, keep);
      installed = true;
    }
  } catch (...) {
    status = stoppedJobStatus(p);
  }
  endProgressLine(p);
  long lines = 0;
  if (toStandardOutput) {
    lines = p.standardOutputLines;
  } else if (job == "list") {
    lines = listLines;  // the list counts its lines as it writes them
  } else if (!outputName.empty()) {
    lines = linesAppended(linuxPathOf(outputName), outputBefore);
  }
  if (status != 0) return status;
  if (job == "update") {
    std::printf("%s\n", updateSummary(p, extra).c_str());
    if (installed)
      std::printf(
          "%s installed as %s; the old one kept as %s%s\n", outputs[0].shown.c_str(),
          updateNames->master.shown.c_str(), generationName(updateNames->master.shown, 1).c_str(),
          listKept
              ? (", " + outputs[1].shown + " as " + generationName(outputs[1].shown, 1)).c_str()
              : "");
    std::string warning = missingFoldersWarning(p);
    if (!warning.empty()) sayLine(warning);
    for (const std::string& line : listingWarnings(p)) sayLine(line);
  } else if (printer) {
    std::printf("duplicate report sent to the printer\n");
  } else {
    // Standard output holds the report itself; the summary goes beside it.
    std::fprintf(toStandardOutput ? stderr : stdout, "%s: %ld %s written\n",
                 toStandardOutput ? "standard output" : cp437ToUtf8(outputName).c_str(), lines,
                 lines == 1 ? "line" : "lines");
  }
  return 0;
}

// The unattended jobs, by the word that names them: a new job is a row here and a file of
// its own.
struct UnattendedJob {
  std::string_view name;
  int (*run)(int argc, char** argv, bool& outputClosed);
};

constexpr UnattendedJob unattendedJobs[] = {
    {"update", runMenuJob}, {"duplicates", runMenuJob}, {"list", runMenuJob},
    {"page", runPageJob},   {"check", runCheckJob},
};

const UnattendedJob* findUnattendedJob(std::string_view word) {
  for (const UnattendedJob& job : unattendedJobs)
    if (job.name == word) return &job;
  return nullptr;
}

}  // namespace

bool isUnattendedJob(const char* word) {
  return findUnattendedJob(word) != nullptr;
}

int runUnattended(int argc, char** argv) {
  const UnattendedJob* job = argc > 1 ? findUnattendedJob(argv[1]) : nullptr;
  if (!job) return usage("no such job");
  bool outputClosed = guardStandardDescriptors();
  int status = job->run(argc, argv, outputClosed);
  return finishStandardOutput(status, outputClosed);
}
