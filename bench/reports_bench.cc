// Times the duplicate search or the downloadable list on one master directory, in-process,
// with the screen going to the terminal when the program runs on one.
//   reports_bench duplicates|list MASTER OUTPUT [TIMEFILE]
// The seconds the job took go to TIMEFILE (or standard output when none is named).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "reports/downloadable_list.h"
#include "reports/search_duplicates.h"
#include "shell/console.h"
#include "shell/files.h"
#include "shell/program.h"
#include "shell/terminal.h"

namespace {

void typeLine(Program& p, const std::string& text) {
  for (char c : text) p.keys.push_back(std::string(1, c));
  p.keys.push_back("\r");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s duplicates|list MASTER OUTPUT [TIMEFILE]\n", argv[0]);
    return 2;
  }
  std::string job = argv[1];
  Program p;
  if (job == "duplicates") {
    typeLine(p, argv[2]);
    typeLine(p, "F");
    typeLine(p, argv[3]);
    typeLine(p, "");
  } else if (job == "list") {
    typeLine(p, argv[2]);
    typeLine(p, argv[3]);
  } else {
    std::fprintf(stderr, "unknown job %s\n", argv[1]);
    return 2;
  }
  std::string message;
  Terminal* terminal = nullptr;
  if (isatty(0) && isatty(1)) {
    terminal = openTerminal(message);
    p.terminal = terminal;
  }
  auto start = std::chrono::steady_clock::now();
  try {
    if (job == "duplicates")
      searchDuplicates(p);
    else
      createDownloadableList(p);
    closeAll(p);
  } catch (const Failure& failure) {
    message = failure.message + " " + p.step;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (terminal) {
    showScreen(p, true);
    closeTerminal(terminal);
  }
  if (!message.empty() && message.find("needs a terminal") == std::string::npos) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  std::FILE* out = argc > 4 ? std::fopen(argv[4], "w") : stdout;
  if (!out) return 1;
  std::fprintf(out, "%.3f\n", seconds);
  if (out != stdout) std::fclose(out);
  return 0;
}
