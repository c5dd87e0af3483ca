// The one rule for a name or text from outside (a file name on disk, a folder of the
// directory list, an argument) that reaches a terminal or standard error: nothing in it may
// steer the terminal. A terminal takes C0 controls, DEL and the C1 controls, raw (0x9B
// starts a control sequence on many terminals) or encoded in UTF-8 (C2 9B), as commands.
#pragma once
#include <string>
#include <string_view>

// The text with each C0 control (below 0x20), DEL, C1 control (U+0080 to U+009F, raw or
// encoded) and each byte that is not part of valid UTF-8 shown as "?"; every other valid
// UTF-8 character as it is.
std::string shownName(std::string_view text);
