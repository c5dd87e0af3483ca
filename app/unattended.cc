#include "app/unattended.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
#include "base/failure.h"
#include "base/text_rules.h"
#include "reports/downloadable_list.h"
#include "reports/search_duplicates.h"
#include "shell/console.h"
#include "shell/failure_report.h"
#include "shell/files.h"
#include "shell/progress_line.h"
#include "shell/terminal.h"
#include "update/run_update.h"

const char* const unattendedUsage =
    "       qexupdate update [--master FILE] [--dirlist FILE] [--new FILE]\n"
    "                        [--code TEXT] [--column N] [--index 1|2] [--memory 1|2]\n"
    "                        [--extra] [--diz]\n"
    "       qexupdate duplicates [--master FILE] (--report FILE | --printer)\n"
    "       qexupdate list [--master FILE] --output FILE\n";

namespace {

struct UsageError {
  std::string message;
};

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

// The update dialogue's answers, checked as a script needs them checked.
void queueUpdateAnswers(Program& p, const JobOptions& options) {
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
  for (const std::string& answer : {master, list, newFile, code}) typeAnswer(p, answer);
  for (const std::string& answer : {column, index, memory}) typeRaw(p, answer);
  typeRaw(p, "");                                        // Hit ENTER to Continue...
  typeRaw(p, options.flags.count("extra") ? "y" : "n");  // the extra-file search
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
  return text;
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
  std::fprintf(stderr, "qexupdate: %s\nUsage: qexupdate [--help | --version | --diz]\n%s",
               message.c_str(), unattendedUsage);
  return 2;
}

}  // namespace

bool isUnattendedJob(const char* word) {
  return std::strcmp(word, "update") == 0 || std::strcmp(word, "duplicates") == 0 ||
         std::strcmp(word, "list") == 0;
}

int runUnattended(int argc, char** argv) {
  const std::string job = argv[1];
  auto program = std::make_unique<Program>();
  Program& p = *program;
  std::string outputName;
  long outputBefore = 0;
  long listLines = 0;  // counted by the list as it writes them
  bool extra = false, printer = false;
  try {
    if (job == "update") {
      JobOptions options = parseOptions(argc, argv, updateValues, {"extra", "diz"});
      extra = options.flags.count("extra") > 0;
      p.settings.describeAddedFiles = options.flags.count("diz") > 0;
      queueUpdateAnswers(p, options);
    } else if (job == "duplicates") {
      JobOptions options = parseOptions(argc, argv, {"master", "report"}, {"printer"});
      printer = options.flags.count("printer") > 0;
      bool toFile = options.values.count("report") > 0;
      if (printer == toFile) throw UsageError{"duplicates needs --report FILE or --printer"};
      typeAnswer(p, dialogueText("--master", valueOr(options, "master", "MASTER.DIR")));
      if (printer) {
        typeRaw(p, "P");
      } else {
        typeRaw(p, "F");
        outputName = dialogueText("--report", options.values["report"]);
        if (outputName.empty()) throw UsageError{"--report may not be empty"};
        typeAnswer(p, outputName);
      }
      typeRaw(p, "");  // Hit ENTER to continue...
    } else {
      JobOptions options = parseOptions(argc, argv, {"master", "output"}, {});
      if (!options.values.count("output")) throw UsageError{"list needs --output FILE"};
      std::string master = dialogueText("--master", valueOr(options, "master", "MASTER.DIR"));
      outputName = dialogueText("--output", options.values["output"]);
      if (outputName.empty()) throw UsageError{"--output may not be empty"};
      if (upperCase(master) == upperCase(outputName))
        throw UsageError{"the master directory and the list can not be the same"};
      typeAnswer(p, master);
      typeAnswer(p, outputName);
    }
  } catch (const UsageError& error) {
    return usage(error.message);
  }

  installSignalHandlers();
  setUpProgram(p);
  p.progressOnStandardError = isatty(STDERR_FILENO) == 1;
  if (!outputName.empty()) outputBefore = fileSize(linuxPathOf(outputName));
  try {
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
    return 1;
  } catch (const CtrlBreak&) {
    endProgressLine(p);
    closeAll(p);
    std::fprintf(stderr, "qexupdate: stopped %s\n", cp437ToUtf8(p.step).c_str());
    return statusForSignal(pendingSignal());
  } catch (const ScriptExhausted&) {
    endProgressLine(p);
    closeAll(p);
    std::fprintf(stderr, "qexupdate: an answer was refused %s\n", cp437ToUtf8(p.step).c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    endProgressLine(p);
    closeAll(p);
    std::fprintf(stderr, "qexupdate: Out of string space %s\n", cp437ToUtf8(p.step).c_str());
    return 1;
  }
  endProgressLine(p);
  if (job == "update") {
    std::printf("%s\n", updateSummary(p, extra).c_str());
    std::string warning = missingFoldersWarning(p);
    if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
  } else if (printer) {
    std::printf("duplicate report sent to the printer\n");
  } else {
    long lines = job == "list" ? listLines : linesAppended(linuxPathOf(outputName), outputBefore);
    std::printf("%s: %ld %s written\n", cp437ToUtf8(outputName).c_str(), lines,
                lines == 1 ? "line" : "lines");
  }
  return 0;
}
