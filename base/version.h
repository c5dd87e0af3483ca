// The program's version, from the one the build is given (CMake's project version), as both
// programs and the banner show it.
#pragma once
#include <string>
#include <string_view>

// The build version without its trailing ".0" parts, keeping the major and minor numbers:
// "1.5" for 1.5.0, "2.0" for 2.0.0, and "1.5.1" as it is.
std::string shownVersion(std::string_view buildVersion);
// The version of this build, shown so.
std::string shownVersion();
