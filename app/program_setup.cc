#include "app/program_setup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/printer_name.h"
#include "shell/command.h"

namespace {

// Index type 2 spreads a listing over a thousand buckets and more; with enough descriptors
// each stays open for its build, and a record costs one write. The limit the system allows
// is taken, up to what pays.
std::size_t raiseDescriptorLimit() {
  constexpr rlim_t wanted = 4096;
  constexpr rlim_t forOthers = 64;  // channels, the terminal, pipes to commands
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return defaultKeptFileLimit;
  if (limit.rlim_cur < wanted) {
    struct rlimit raised = limit;
    raised.rlim_cur =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur <= 2 * forOthers) return defaultKeptFileLimit;
  return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, wanted) - forOthers);
}

// The running program's own path; empty when the system does not say.
std::string ownPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::string interpreterPathFor(const std::string& programPath) {
  std::string::size_type slash = programPath.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : programPath.substr(0, slash);
  std::string beside = folder + "/doscmd";
  // The folder above the program's: /usr/local for /usr/local/bin/qexupdate.
  std::string::size_type up = folder.find_last_of('/');
  std::string above = up == std::string::npos ? folder + "/.." : folder.substr(0, up);
  std::string installed = above + "/libexec/qexupdate/doscmd";
  for (const std::string& candidate : {installed, beside})
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  // Neither is there: the message names where it belongs. An installed program stands in a
  // bin folder and has its helper under libexec; a build tree has it beside the program.
  std::string folderName = up == std::string::npos ? folder : folder.substr(up + 1);
  return folderName == "bin" ? installed : beside;
}

void setUpProgram(Program& p) {
  // Without TZ the C library looks at /etc/localtime again for every time it converts (a
  // listing converts one per file, an archive one per entry); naming that same file reads
  // it once. The zone is the same either way, for us and for the commands we start.
  setenv("TZ", ":/etc/localtime", 0);
  std::string self = ownPath();
  // A program that cannot learn its own path names the interpreter alone.
  p.interpreterPath = self.empty() ? "doscmd" : interpreterPathFor(self);
  p.printerPath = printerPath();
  p.keptFileLimit = raiseDescriptorLimit();
}
