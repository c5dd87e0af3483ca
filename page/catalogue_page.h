// The catalogue as one self-contained web page: the pure core that turns master directory
// lines (code page 437 bytes, no line ends) into the page's bytes (UTF-8 HTML).
//
// The page holds what the downloadable list holds, in its order: each entry is a group of
// lines, the entry first and then the run of description lines that came before it in the
// master directory, last line first. A run that no entry ends closes the page as a group
// of its own. Blank entry lines carry nothing to show and are left out.
//
// The master is read once. The groups go out as plain text, one line each, tab between the
// fields, in blocks of preformatted text: that text is the whole list for a reader without
// scripts, and the data the page's script draws its rows from, only those in view, so that
// a catalogue of a million entries opens, filters and sorts at once. The totals, the chart
// and the category choices are known only at the end; they are written after the rows and
// shown above them by the style.
//
// A group's lines, as the script reads them (no text of the master holds a tab: a tab byte
// shows as its glyph):
//   "\t" NAME "\t" SIZE "\t" DATE "\t" CODE "\t" DESCRIPTION ["\t" LINK]   a file
//   "×\t" NAME "\t" SIZE "\t" DATE "\t\twas not found"                     an entry not found
//   TEXT                                                                 a line without the
//                                                                        entry layout
//   "\t"                                                                 a run no entry ends
// then each description line as "\t\t" TEXT.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// What a master line that is not a description line is, by its columns.
enum class EntryKind { file, missing, blank, text };

// An entry line taken apart: name in columns 1-13, size 14-21, date 24-31, description from
// 32 on, the category code the word that starts at the category column (blank before it, at
// most 8 characters); each trimmed. What follows the code is description too. A line
// without that layout (no name, no size or no mm-dd-yy date), or whose name is one
// character repeated (a heading rule, or its "not found" marker after an update), is text:
// shown whole, counted as nothing. A marker line, whose description is the "was not
// found" text, is missing. The views point into the line.
struct EntryFields {
  EntryKind kind = EntryKind::file;
  std::string_view name, size, date, code;
  std::string_view description, moreDescription;  // before and after the code
  long long bytes = -1;  // the size in bytes (a K, M or G size in whole units); -1 for none
  int sortDate = 0;      // yyyymmdd, or 0 when the date is not mm-dd-yy
};
// pageYear: a two-digit year is the latest year not after it.
EntryFields parseEntryLine(std::string_view line, int categoryColumn, int pageYear);

// A file found in the listed folders, for the link an entry gets: the path under the
// folders' common root, percent-encoded. Empty for an entry that has no file.
using LinkFinder = std::function<std::string(std::string_view name, long long bytes)>;

struct PageSettings {
  std::string title;       // UTF-8
  std::string madeAt;      // UTF-8, as shown: "2026-12-21 05:55 UTC"
  std::string madeAtIso;   // for the time element: "2026-12-21T05:55Z"
  std::string masterName;  // code page 437, as the keeper named it
  int categoryColumn = 77;
  int year = 2026;   // the year the page is made in
  int newSince = 0;  // yyyymmdd: an entry of this date or later is new; 0 for none
  int newDays = 30;
  std::string linkBase;  // UTF-8, the address the links start with; empty for no links
  LinkFinder findLink;   // set with linkBase
};

// What the heading shows and the category filter offers. The byte total is held wide
// enough that no catalogue can overflow it: a size is below 2^54, a count below 2^63.
struct PageSummary {
  long long files = 0;
  long long missing = 0;
  long long fresh = 0;  // files new since settings.newSince
  unsigned __int128 bytes = 0;
  std::map<std::string, long long> filesPerCode;  // by the code's bytes; "" for none
  std::map<int, long long> filesPerYear;
};

// The page is made in one pass: pageStart, then every line to addRowsLine, then
// finishPage, each appending to `out`.
struct PageRows {
  const PageSettings* settings = nullptr;
  PageSummary summary;
  std::vector<std::string> heldLines;  // the run of description lines waiting for its entry
  int groupsInBlock = 0;               // groups in the block of text being written
  // Called with each group's entry (nullptr for a run no entry ends) and its description
  // lines in the downloadable list's order, and the link found for it: the catalogue's
  // other outputs (the data and the feed) are made in the same pass.
  std::function<void(const EntryFields*, const std::vector<std::string>&, const std::string&)>
      onGroup;
};
void pageStart(const PageSettings& settings, PageRows& rows, std::string& out);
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
// A count with thousands separated: 1,234,567.
std::string withThousands(unsigned __int128 value);
// yyyymmdd of an mm-dd-yy date, the year the latest not after pageYear; 0 for another text.
int sortDateOf(std::string_view date, int pageYear);
