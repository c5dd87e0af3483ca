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
// Line-editing control keys: to the start, to the end, delete to the start, delete to the end.
inline const std::string keyCtrlA = "\x01";
inline const std::string keyCtrlE = "\x05";
inline const std::string keyCtrlU = "\x15";
inline const std::string keyCtrlK = "\x0b";
// Keys for the terminal itself, never queued: redraw the screen, and suspend the program.
inline const std::string keyCtrlL = "\x0c";
inline const std::string keyCtrlZ = "\x1a";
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
// Alt and a letter or digit (the terminal sends ESC and the character together): the PC
// scan code of that Alt key, or nothing for other characters. Letters of either case.
inline std::string altKey(char c) {
  static const char letterScanCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (c >= 'a' && c <= 'z')
    return extendedKey(static_cast<unsigned char>(letterScanCodes[c - 'a']));
  if (c >= 'A' && c <= 'Z')
    return extendedKey(static_cast<unsigned char>(letterScanCodes[c - 'A']));
  if (c >= '1' && c <= '9') return extendedKey(static_cast<unsigned char>(120 + (c - '1')));
  if (c == '0') return extendedKey(129);
  return "";
}
