// The catalogue as one self-contained web page: the pure core that turns master directory
// lines (code page 437 bytes, no line ends) into the page's bytes (UTF-8 HTML).
//
// The page holds what the downloadable list holds, in its order: each entry is a group of
// rows, the entry first and then the run of description lines that came before it in the
// master directory, last line first. A run that no entry ends closes the page as a group
// of its own. Blank entry lines carry nothing to show and are left out. The page is built
// in two passes, so that its heading can give the totals before any row: first every line
// goes to countLine, then every line again to addRowsLine.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

// What an entry line is, by its columns.
enum class EntryKind { file, missing, blank };

// An entry line taken apart: name in columns 1-13, size 14-21, date 24-31, description from
// 32 up to the category column, the category code from there on; each trimmed. A line that
// does not keep that layout (no date at 24) has everything from column 22 on as its
// description. A marker line, whose description is the "was not found" text, is missing.
struct EntryFields {
  EntryKind kind = EntryKind::file;
  std::string name, size, date, description, code;
  long long bytes = -1;  // the size in bytes (a K, M or G size in whole units); -1 for none
  int sortDate = 0;      // yyyymmdd, or 0 when the date is not mm-dd-yy
};
EntryFields parseEntryLine(std::string_view line, int categoryColumn);

// What the heading shows and the category filter offers.
struct PageSummary {
  long files = 0;
  long missing = 0;
  long long bytes = 0;
  std::map<std::string, long> filesPerCode;  // by the code's bytes; "" for entries without one
};
void countLine(PageSummary& summary, std::string_view line, int categoryColumn);

struct PageSettings {
  std::string title;       // UTF-8
  std::string madeAt;      // UTF-8, as shown: "2026-12-21 05:55 UTC"
  std::string madeAtIso;   // for the time element: "2026-12-21T05:55Z"
  std::string masterName;  // code page 437, as the keeper named it
  int categoryColumn = 77;
};

// Everything up to the first group of rows.
std::string pageHead(const PageSettings& settings, const PageSummary& summary);

// The second pass: rows are appended to `out` as each entry arrives.
struct PageRows {
  int categoryColumn = 77;
  std::vector<std::string> heldLines;  // the run of description lines waiting for its entry
  int groupsInPart = 0;                // groups in the table of rows being written
};
void addRowsLine(PageRows& rows, std::string_view line, std::string& out);
// Writes a run the end of the master left waiting, then the rest of the page.
void finishPage(PageRows& rows, std::string& out);

// The whole page of a master directory held in memory.
std::string cataloguePage(const PageSettings& settings, const std::vector<std::string>& lines);

// Code page 437 text as UTF-8 with <, >, &, " and ' as character references; every byte,
// control bytes and ESC included, shows as the glyph the PC screen shows for it.
void appendEscapedCp437(std::string& out, std::string_view bytes);
// UTF-8 text (the title) with the same five characters escaped.
void appendEscapedUtf8(std::string& out, std::string_view text);
