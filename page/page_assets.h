// The page's own style sheet and script, held as they are written into the page: the
// policy names them by their digests, so one byte of difference and the browser refuses
// them.
#pragma once
#include <string_view>

extern const std::string_view pageStyle;
extern const std::string_view pageScript;
