// The page's own style sheet and scripts, held as they are written into the page: the
// policy names them by their digests, so one byte of difference and the browser refuses
// them.
#pragma once
#include <string_view>

extern const std::string_view pageStyle;
// Runs before the body is read: marks the page as scripted, so that the plain list (the
// view without scripts) is never laid out.
extern const std::string_view pageBootScript;
extern const std::string_view pageScript;
// The column widths every table of rows names, so that the columns line up.
extern const std::string_view pageColumns;
