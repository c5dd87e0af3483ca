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
#include "update/run_update.h"
#include "update/work_files.h"

const char* const unattendedUsage =
    "       qexupdate update [--master FILE] [--dirlist FILE] [--new FILE]\n"
    "                        [--code TEXT] [--column N] [--index 1|2] [--memory 1|2]\n"
    "                        [--extra] [--diz] [--append]\n"
    "       qexupdate duplicates [--master FILE] (--report FILE | --printer) [--append]\n"
    "       qexupdate list [--master FILE] --output FILE [--append]\n"
    "       qexupdate page [--master FILE] --output FILE.html [--title TEXT] [--column N]\n"
    "                      [--new-days N] [--dirlist FILE --link-base URL]\n"
    "                      [--json FILE.json] [--feed FILE.xml]\n";

namespace {

const char* const exitStatuses =
    "\n"
    "Exit status: 0 done; 1 a failure, said on standard error; 2 a usage error (nothing\n"
    "written); 75 another job is working in this folder (try again later); 129, 130\n"
    "and 143 stopped by SIGHUP, SIGINT and SIGTERM.\n";

const char* const updateHelp =
    "Usage: qexupdate update [--master FILE] [--dirlist FILE] [--new FILE]\n"
    "                        [--code TEXT] [--column N] [--index 1|2] [--memory 1|2]\n"
    "                        [--extra] [--diz] [--append]\n"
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
    "  --diz           describe each file added by its archive's FILE_ID.DIZ\n"
    "  --append        append to a new file or fnfound.lst that is already there\n"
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

const std::vector<std::string> updateValues = {"master", "dirlist", "new",   "code",
                                               "column", "index",   "memory"};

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
  std::string master = dialogueText("--master", valueOr(options, "master", "MASTER.DIR"));
  std::string list = dialogueText("--dirlist", valueOr(options, "dirlist", "DIRLIST"));
  std::string newFile = dialogueText("--new", valueOr(options, "new", "MASTER.NEW"));
  std::string code = dialogueText("--code", valueOr(options, "code", "UPL"));
  std::string column = numberText(options, "column", "77", 20, 200, false);
  std::string index = numberText(options, "index", "1", 1, 2, true);
  std::string memory = numberText(options, "memory", "1", 1, 2, true);
  for (const std::string* name : {&master, &list, &newFile})
    if (name->empty()) throw UsageError{"a file name may not be empty"};
  if (upperCase(master) == upperCase(newFile))
    throw UsageError{"the master directory and the new file can not be the same"};
  refuseWorkFile(options, "master", "MASTER.DIR", master);
  refuseWorkFile(options, "dirlist", "DIRLIST", list);
  refuseWorkFile(options, "new", "MASTER.NEW", newFile);
  for (const std::string& answer : {master, list, newFile, code}) typeAnswer(p, answer);
  for (const std::string& answer : {column, index, memory}) typeRaw(p, answer);
  typeRaw(p, "");                                        // Hit ENTER to Continue...
  typeRaw(p, options.flags.count("extra") ? "y" : "n");  // the extra-file search
  return {{"the master directory", valueOr(options, "master", "MASTER.DIR"), upperCase(master)},
          {"the directory list", valueOr(options, "dirlist", "DIRLIST"), upperCase(list)},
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
  throw Failure{messageForErrno(errno), output.dosName};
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
  if (c.sharedNames > 0)
    text += "; " + std::to_string(c.sharedNames) + (c.sharedNames == 1 ? " name" : " names") +
            " in more than one folder";
  return text;
}

// What an update left out or merged without a word on its screens, named on standard error.
std::vector<std::string> listingWarnings(const Program& p) {
  const UpdateCounts& c = p.settings.counts;
  std::vector<std::string> warnings;
  auto firstFew = [](const std::vector<std::string>& examples, long count) {
    std::string text;
    for (std::size_t i = 0; i < examples.size(); ++i) text += (i ? "; " : "") + examples[i];
    if (count > static_cast<long>(examples.size())) text += "; ...";
    return text;
  };
  if (c.leftOutNames > 0)
    warnings.push_back("qexupdate: warning: " + std::to_string(c.leftOutNames) +
                       (c.leftOutNames == 1 ? " file was" : " files were") +
                       " left out, since the catalogue holds only 8.3 names in code page 437: " +
                       firstFew(c.leftOutExamples, c.leftOutNames));
  if (c.sharedNames > 0)
    warnings.push_back(
        "qexupdate: warning: " + std::to_string(c.sharedNames) +
        (c.sharedNames == 1 ? " name is" : " names are") +
        " in more than one folder; the catalogue holds no folder, so an entry of such "
        "a name gets the size of the first one listed: " +
        firstFew(c.sharedNameExamples, c.sharedNames));
  return warnings;
}

std::string missingFoldersWarning(const Program& p) {
  const std::vector<std::string>& missing = p.settings.counts.missingFolders;
  if (missing.empty()) return "";
  std::string text = "qexupdate: warning: " + std::to_string(missing.size()) +
                     (missing.size() == 1 ? " listed folder does not" : " listed folders do not") +
                     " exist, so every file there is marked not found: ";
  for (std::size_t i = 0; i < missing.size() && i < 3; ++i)
    text += (i ? ", " : "") + cp437ToUtf8(missing[i]);
  if (missing.size() > 3) text += ", ...";
  return text;
}

int statusForSignal(int signal) {
  return signal == SIGTERM ? 143 : signal == SIGHUP ? 129 : 130;
}

int usage(const std::string& message) {
  std::fprintf(stderr, "qexupdate: %s\nUsage: qexupdate [-h | --help | -V | --version | --diz]\n%s",
               message.c_str(), unattendedUsage);
  return 2;
}

// A report or list for standard output is written to a file of its own in a fresh folder
// outside this one (the jobs write files, and this one holds the keeper's), then copied out
// and removed on every way out of the job: what a job stopped part way wrote is there, as
// it would be in a file.
struct StandardOutput {
  std::string folder;  // empty: the output is a file, no copy is made
  std::string file;
};

std::string freshOutputFile(StandardOutput& out) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  for (const std::string& parent : {base, std::string("/tmp")}) {
    std::string pattern = parent + "/qexupdate.XXXXXX";
    if (!mkdtemp(pattern.data())) continue;
    std::optional<std::string> typed = utf8ToCp437(pattern + "/OUTPUT.TXT");
    if (typed && typed->find('"') == std::string::npos && typed->size() < 200) {
      out.folder = pattern;
      out.file = *typed;
      return out.file;
    }
    rmdir(pattern.c_str());
  }
  throw Failure{"Path not found", base};
}

struct Delivered {
  long lines = 0;
  std::string failure;  // why standard output did not get it all; empty when it did
};

// Copies what the job wrote to standard output and removes the file and its folder. A copy
// that could not be made whole (a full disk behind the redirection, a reader that went
// away) is a failure of the job, never its success.
Delivered deliver(StandardOutput& out) {
  Delivered delivered;
  if (out.folder.empty()) return delivered;
  std::string path = out.folder + "/OUTPUT.TXT";
  delivered.lines = linesAppended(path, 0);
  FILE* file = std::fopen(path.c_str(), "rb");
  int error = file ? 0 : errno;
  if (file) {
    char chunk[65536];
    std::size_t n;
    while (error == 0 && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      if (std::fwrite(chunk, 1, n, stdout) != n) error = errno;
    if (error == 0 && std::ferror(file)) error = EIO;
    std::fclose(file);
  }
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (error != 0 && error != ENOENT) delivered.failure = messageForErrno(error);
  unlink(path.c_str());
  rmdir(out.folder.c_str());
  out.folder.clear();
  return delivered;
}

const char* helpFor(const std::string& job) {
  return job == "update" ? updateHelp : job == "duplicates" ? duplicatesHelp : listHelp;
}

}  // namespace

bool isUnattendedJob(const char* word) {
  return std::strcmp(word, "update") == 0 || std::strcmp(word, "duplicates") == 0 ||
         std::strcmp(word, "list") == 0 || std::strcmp(word, "page") == 0;
}

namespace {

const char* const pageHelp =
    "Usage: qexupdate page [--master FILE] --output FILE.html [--title TEXT] [--column N]\n"
    "                      [--new-days N] [--dirlist FILE --link-base URL]\n"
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
    "  --json FILE.json   also writes every entry as JSON, one object a line\n"
    "  --feed FILE.xml    also writes the new files as an RSS 2.0 feed\n";

// qexupdate page: the catalogue as a web page, which replaces FILE.html whole.
int runPageJob(int argc, char** argv) {
  PageRequest request;
  StandardOutput standardOutput;
  ScopeExit removing([&] { deliver(standardOutput); });  // a way out the job did not take
  try {
    JobOptions options = parseOptions(
        argc, argv,
        {"master", "output", "title", "column", "new-days", "dirlist", "link-base", "json", "feed"},
        {});
    if (!options.values.count("output")) throw UsageError{"page needs --output FILE.html"};
    request.masterName = dialogueText("--master", valueOr(options, "master", "MASTER.DIR"));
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
    if (options.values.count("dirlist") != options.values.count("link-base"))
      throw UsageError{"--dirlist and --link-base go together"};
    if (options.values.count("dirlist")) {
      request.directoryList = dialogueText("--dirlist", options.values["dirlist"]);
      request.linkBase = options.values["link-base"];
      if (request.directoryList.empty() || request.linkBase.empty())
        throw UsageError{"--dirlist and --link-base may not be empty"};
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
  if (toStandardOutput) {
    try {
      request.outputPath = cp437ToUtf8(freshOutputFile(standardOutput));
    } catch (const Failure& failure) {
      std::fprintf(stderr, "qexupdate: %s: no folder for standard output's copy (%s)\n",
                   failure.message.c_str(), failure.file.c_str());
      return 1;
    }
  }
  installSignalHandlers();
  auto program = std::make_unique<Program>();
  Program& p = *program;
  setUpProgram(p);
  try {
    PageSummary summary = writePage(p, request);
    closeAll(p);
    long bytes = fileSize(request.outputPath);
    if (toStandardOutput) {
      Delivered delivered = deliver(standardOutput);
      if (!delivered.failure.empty()) {
        std::fprintf(stderr, "qexupdate: %s while writing to standard output\n",
                     delivered.failure.c_str());
        return 1;
      }
    }
    std::fprintf(toStandardOutput ? stderr : stdout,
                 "%s: %lld %s and %lld not found on a page of %ld bytes\n",
                 toStandardOutput ? "standard output" : request.outputPath.c_str(), summary.files,
                 summary.files == 1 ? "file" : "files", summary.missing, bytes);
    return 0;
  } catch (const Failure& failure) {
    closeAll(p);
    std::fprintf(stderr, "qexupdate: %s\n", cp437ToUtf8(failureText(p, failure)).c_str());
    return failure.message == folderLockedMessage ? 75 : 1;
  } catch (const CtrlBreak&) {
    closeAll(p);
    std::fprintf(stderr, "qexupdate: stopped %s\n", cp437ToUtf8(p.step).c_str());
    return statusForSignal(pendingSignal());
  } catch (const std::bad_alloc&) {
    closeAll(p);
    std::fprintf(stderr, "qexupdate: Out of string space %s\n", cp437ToUtf8(p.step).c_str());
    return 1;
  }
}

}  // namespace

int runUnattended(int argc, char** argv) {
  const std::string job = argv[1];
  if (job == "page") return runPageJob(argc, argv);
  auto program = std::make_unique<Program>();
  Program& p = *program;
  std::string outputName;
  long outputBefore = 0;
  long listLines = 0;  // counted by the list as it writes them
  bool extra = false, printer = false, append = false;
  std::vector<Output> outputs;
  std::optional<UpdateNames> updateNames;
  StandardOutput standardOutput;
  ScopeExit removing([&] { deliver(standardOutput); });  // a way out the job did not take
  std::string startStep;  // as the job names its start, should its lock be refused
  try {
    if (job == "update") {
      JobOptions options = parseOptions(argc, argv, updateValues, {"extra", "diz", "append"});
      extra = options.flags.count("extra") > 0;
      append = options.flags.count("append") > 0;
      p.settings.describeAddedFiles = options.flags.count("diz") > 0;
      updateNames = queueUpdateAnswers(p, options);
      outputs = {{valueOr(options, "new", "MASTER.NEW"), updateNames->newFile},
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
      std::string master = dialogueText("--master", valueOr(options, "master", "MASTER.DIR"));
      if (toFile) {
        const std::string& given = options.values[option];
        if (given == "-") {
          try {
            outputName = freshOutputFile(standardOutput);
          } catch (const Failure& failure) {
            std::fprintf(stderr, "qexupdate: %s: no folder for standard output's copy (%s)\n",
                         failure.message.c_str(), failure.file.c_str());
            return 1;
          }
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
  int status = 0;
  try {
    // The look at the inputs and outputs and the job hold one lock, so that no other job
    // makes an output between the two.
    p.step = startStep;
    lockFolder(p);
    ScopeExit unlocking([&] { unlockFolder(p); });
    if (updateNames) {
      std::vector<std::string> obstacles = updateObstacles(p, *updateNames);
      for (const std::string& obstacle : obstacles)
        std::fprintf(stderr, "qexupdate: %s\n", obstacle.c_str());
      if (!obstacles.empty()) return 1;
    }
    if (!append) {
      std::vector<std::string> there;
      for (const Output& output : outputs)
        if (isThere(output)) there.push_back(output.shown);
      if (!there.empty()) {
        std::fprintf(stderr, "qexupdate: %s\n", alreadyThere(there).c_str());
        return 1;
      }
    }
    if (!outputName.empty()) outputBefore = fileSize(linuxPathOf(outputName));
    if (job == "update")
      runUpdate(p);
    else if (job == "duplicates")
      searchDuplicates(p);
    else
      createDownloadableList(p, listLines);
    closeAll(p);
  } catch (const Failure& failure) {
    endProgressLine(p);
    closeAll(p);
    std::fprintf(stderr, "qexupdate: %s\n", cp437ToUtf8(failureText(p, failure)).c_str());
    // A job another holds the folder for may simply run later: cron wrappers retry this one.
    status = failure.message == folderLockedMessage ? 75 : 1;
  } catch (const CtrlBreak&) {
    endProgressLine(p);
    closeAll(p);
    std::fprintf(stderr, "qexupdate: stopped %s\n", cp437ToUtf8(p.step).c_str());
    status = statusForSignal(pendingSignal());
  } catch (const ScriptExhausted&) {
    endProgressLine(p);
    closeAll(p);
    std::fprintf(stderr, "qexupdate: an answer was refused %s\n", cp437ToUtf8(p.step).c_str());
    status = 1;
  } catch (const std::bad_alloc&) {
    endProgressLine(p);
    closeAll(p);
    std::fprintf(stderr, "qexupdate: Out of string space %s\n", cp437ToUtf8(p.step).c_str());
    status = 1;
  }
  endProgressLine(p);
  bool toStandardOutput = !standardOutput.folder.empty();
  long lines = 0;
  if (toStandardOutput) {
    Delivered delivered = deliver(standardOutput);
    lines = delivered.lines;
    if (!delivered.failure.empty()) {
      std::fprintf(stderr, "qexupdate: %s while writing to standard output\n",
                   delivered.failure.c_str());
      if (status == 0) status = 1;
    }
  } else if (job == "list") {
    lines = listLines;  // the list counts its lines as it writes them
  } else if (!outputName.empty()) {
    lines = linesAppended(linuxPathOf(outputName), outputBefore);
  }
  if (status != 0) return status;
  if (job == "update") {
    std::printf("%s\n", updateSummary(p, extra).c_str());
    std::string warning = missingFoldersWarning(p);
    if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    for (const std::string& line : listingWarnings(p)) std::fprintf(stderr, "%s\n", line.c_str());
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
