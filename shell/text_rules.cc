// Placeholder until this module is written.
#include "shell/text_rules.h"
#include "shell/failure.h"

// Each function here hands the same message to fail and computes nothing, so the parameters stay
// unnamed and no argument affects the outcome. No body has a return statement, so each relies on
// fail not coming back.
long roundHalfEven(float) { fail("not built yet"); }
std::string formatNumber(float) { fail("not built yet"); }
std::string upperCase(std::string_view) { fail("not built yet"); }
std::string leftText(std::string_view, long) { fail("not built yet"); }
std::string rightText(std::string_view, long) { fail("not built yet"); }
std::string midText(std::string_view, long, long) { fail("not built yet"); }
std::string joinTexts(std::string_view, std::string_view) { fail("not built yet"); }
std::optional<std::string> parseTextAnswer(std::string_view) { fail("not built yet"); }
NumberAnswer parseNumberAnswer(std::string_view) { fail("not built yet"); }
