// Where printed reports go, the same for both programs: the printer the keeper names in
// QEXUPDATE_PRINTER (a device, a file, or lp:NAME for the spooler's printer), else the first
// parallel printer.
#pragma once
#include <cstdlib>
#include <string>

inline constexpr const char* defaultPrinterDevice = "/dev/lp0";

// What QEXUPDATE_PRINTER names, or nullptr when it is unset or empty.
inline const char* namedPrinter() {
  const char* named = std::getenv("QEXUPDATE_PRINTER");
  return named && *named ? named : nullptr;
}

// The printer's path: the one the keeper names, or the default device.
inline std::string printerPath() {
  const char* named = namedPrinter();
  return named ? named : defaultPrinterDevice;
}
