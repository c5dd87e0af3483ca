// doscmd: runs one command line ("doscmd /C LINE") with our built-in commands.
#include "dos/doscmd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <utility>

#include "base/command_status.h"
#include "base/errno_messages.h"
#include "base/failure.h"
#include "base/scope_exit.h"
#include "base/text_rules.h"
#include "base/version.h"

namespace {

using Arguments = std::vector<std::string>;

void runEcho(Doscmd&, const Arguments& arguments, Input&, Output& out) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  if (upperCase(text) != "ON" && upperCase(text) != "OFF") writeMessage(out, text);
}

// The built-in commands. A command that changes a folder's names (a copy, a delete, a
// rename, or a second interpreter that may do any of these) ends what is known of them:
// what is known holds only while nothing but new output files are made.
struct BuiltInCommand {
  std::string_view name;
  std::string_view alias;  // "" when there is none
  bool changesFolder;
  void (*run)(Doscmd&, const Arguments&, Input&, Output&);
};

constexpr BuiltInCommand builtInCommands[] = {
    {"DIR", "", false, [](Doscmd& d, const Arguments& a, Input&, Output& o) { runDir(d, a, o); }},
    {"COPY", "", true, [](Doscmd& d, const Arguments& a, Input&, Output& o) { runCopy(d, a, o); }},
    {"DEL", "ERASE", true,
     [](Doscmd& d, const Arguments& a, Input&, Output& o) { runDel(d, a, o); }},
    {"RENAME", "REN", true,
     [](Doscmd& d, const Arguments& a, Input&, Output& o) { runRename(d, a, o); }},
    {"TYPE", "", false, [](Doscmd& d, const Arguments& a, Input&, Output& o) { runType(d, a, o); }},
    {"SORT", "", false, runSort},
    {"COMMAND", "", true, runCommandInterpreter},
    {"REM", "", false, [](Doscmd&, const Arguments&, Input&, Output&) {}},
    {"ECHO", "", false, runEcho},
};

const BuiltInCommand* findBuiltInCommand(std::string_view name) {
  for (const BuiltInCommand& command : builtInCommands)
    if (name == command.name || (!command.alias.empty() && name == command.alias)) return &command;
  return nullptr;
}

void runStage(Doscmd& d, std::vector<std::string> words, Input& in, Output& out) {
  if (words.empty()) return;
  // A leading @ only hides a batch line from the echo, which we never show anyway.
  if (!words[0].empty() && words[0][0] == '@') words[0].erase(0, 1);
  if (words[0].empty()) {
    words.erase(words.begin());
    if (words.empty()) return;
  }
  const BuiltInCommand* command = findBuiltInCommand(upperCase(words[0]));
  if (!command) {
    if (!runBatchCommand(d, words, out)) {
      reportFailure(d, out, "Bad command or file name");
      stopCommand(d, "Illegal function call", words[0]);
    }
    return;
  }
  if (command->changesFolder) forgetKnownNames(d.knownNames);
  command->run(d, Arguments(words.begin() + 1, words.end()), in, out);
}

void closeInput(Input& in) {
  if (in.fd >= 0) close(in.fd);
  in.fd = -1;
}

// One stage of a line: its input redirection, the command, its output redirection. It
// writes to the line's output, to its own file or, with next set, to what the stage after it
// reads. False when the line stops here.
bool runPipeStage(Doscmd& d, const CommandStage& stage, Input& in, Input* next, Output& out) {
  if (stage.redirectsInput) {
    int fd = openInput(d, stage.inputName, out);
    if (fd < 0) return false;
    closeInput(in);
    in = Input{Input::From::file, {}, fd, stage.inputName};
  }
  Output piping{-1, next ? &next->bytes : nullptr, {}, 0, next};
  Output redirected;
  Output* stageOut = next ? &piping : &out;
  int fd = -1;
  if (stage.redirectsOutput) {
    fd = openRedirection(d, stage.outputName, stage.appends, out);
    if (fd < 0) return false;
    redirected = Output{fd, nullptr, stage.outputName, 0};
    stageOut = &redirected;
  }
  try {
    runStage(d, stage.words, in, *stageOut);
  } catch (const Failure& failure) {
    failCommand(d, *stageOut, failure.message, failure.file);
  } catch (const std::bad_alloc&) {
    failCommand(d, *stageOut, "Out of memory");
  }
  if (fd >= 0 && close(fd) != 0 && redirected.error == 0) redirected.error = errno;
  if (stageOut->error != 0) failCommand(d, out, messageForErrno(stageOut->error), stageOut->name);
  return d.fatalMessage.empty();
}

}  // namespace

void runLine(Doscmd& d, std::string_view line, Output& out) {
  if (!d.fatalMessage.empty()) return;
  ParsedLine parsed = parseCommandLine(line);
  if (!parsed.error.empty()) {
    reportFailure(d, out, parsed.error);
    stopCommand(d, "Illegal function call", "");  // a line we cannot read is not run
    return;
  }
  // Stages run one after the other, each reading what the one before handed on (its bytes,
  // or the file a type names, which the next stage reads itself), so a stage's output file is
  // only opened (and emptied) once the stages before it are done.
  Input in;  // the first stage reads the interpreter's own input
  Input next;
  ScopeExit closing([&] {
    closeInput(in);
    closeInput(next);
  });
  for (size_t i = 0; i < parsed.stages.size(); ++i) {
    bool piped = i + 1 < parsed.stages.size();
    next.from = Input::From::bytes;
    bool goesOn = runPipeStage(d, parsed.stages[i], in, piped ? &next : nullptr, out);
    closeInput(in);
    if (!goesOn) return;
    in = std::exchange(next, Input{});
  }
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a reader that went away must not kill us mid-file
  Doscmd d;
  if (const char* depth = getenv("DOSCMD_DEPTH")) d.interpreterDepth = atoi(depth);
  std::string first = argc >= 2 ? argv[1] : "";
  if (first == "--help") {
    Output out;
    writeOutput(out,
                "Usage: doscmd /C LINE\n       doscmd --help | --version\nRuns one command "
                "line: dir, copy, del, rename, type, sort, command /c, with | and >.\n");
    return 0;
  }
  if (first == "--version") {
    // The version as qexupdate shows it, from the same build version.
    Output out;
    writeOutput(out, "doscmd " + shownVersion() + "\n");
    return 0;
  }
  if (first.size() < 2 || first[0] != '/' || (first[1] != 'C' && first[1] != 'c')) {
    Output err{2, nullptr, {}, 0};
    writeOutput(err, "Usage: doscmd /C LINE\n");
    return 2;
  }
  std::string line = first.substr(2);
  for (int i = 2; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
  Output out;
  runLine(d, line, out);
  if (out.error != 0) failCommand(d, out, messageForErrno(out.error), "");
  if (d.fatalMessage.empty()) return 0;
  // The caller learns the cause from the status, and the file from the report line.
  if (!d.fatalReported) {
    if (const char* report = getenv(commandReportVariable)) {
      std::string text = commandReportLine(d.fatalMessage, d.fatalFile);
      if (write(atoi(report), text.data(), text.size()) < 0) {
      }  // the status alone still tells
    }
  }
  return exitStatusForFailure(d.fatalMessage);
}
