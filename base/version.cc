/*
 * Cuts trailing ".0" parts off a build version for display.
 */
#include "base/version.h"

#ifndef QEX_VERSION
#error "QEX_VERSION is the build's version: CMake's project version, given to the build"
#endif

std::string shownVersion(std::string_view buildVersion) {
  std::string version(buildVersion);
  // A ".0" holding the first dot stays: "2.0.0" is cut once, then "2.0" stops the loop.
  while (version.size() > 2 && version.compare(version.size() - 2, 2, ".0") == 0 &&
         version.find('.') != version.size() - 2)
    version.erase(version.size() - 2);
  return version;
}

std::string shownVersion() {
  return shownVersion(QEX_VERSION);
}
