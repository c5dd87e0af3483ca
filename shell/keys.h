// Key values in the type-ahead queue: one character, or a zero byte and the PC scan code
// for keys without a character (as pollKey gives them).
#pragma once
#include <string>

inline std::string extendedKey(unsigned char scanCode) {
  return std::string(1, '\0') + char(scanCode);
}

inline const std::string keyEnter = "\r";
inline const std::string keyBackspace = "\b";
inline const std::string keyEscape = "\x1b";
inline const std::string keyCtrlC = "\x03";
inline const std::string keyTab = "\t";
inline const std::string keyHome = extendedKey(71);
inline const std::string keyUp = extendedKey(72);
inline const std::string keyPageUp = extendedKey(73);
inline const std::string keyLeft = extendedKey(75);
inline const std::string keyRight = extendedKey(77);
inline const std::string keyEnd = extendedKey(79);
inline const std::string keyDown = extendedKey(80);
inline const std::string keyPageDown = extendedKey(81);
inline const std::string keyInsert = extendedKey(82);
inline const std::string keyDelete = extendedKey(83);
inline std::string functionKey(int n) {
  return extendedKey(static_cast<unsigned char>(n <= 10 ? 58 + n : 133 + (n - 11)));
}
