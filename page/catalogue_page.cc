/*
 * Builds the catalogue as one HTML page, line by line from the master, appending to a string.
 * pageStart writes the head, addRowsLine takes each line in order, and finishPage writes the
 * totals, chart, filters and script. PageRows carries the state between these calls: description
 * lines held until the entry line that ends their run, the running totals, and the number of
 * groups in the open block. Text from the master passes through appendEscapedCp437, and text from
 * the settings that is already UTF-8 through appendEscapedUtf8.
 */
#include "page/catalogue_page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "base/cp437.h"
#include "base/master_record.h"
#include "page/page_assets.h"
#include "page/sha256.h"

namespace {

// The text a not-found marker line carries from column 32 on, without its asterisks.
constexpr std::string_view markerStart = "/***** was not found";
// The longest word the category column holds as a code.
constexpr std::size_t longestCode = 8;

// Strips spaces and no other byte; a field of blanks becomes empty, which parseEntryLine relies on
// to see that a column is unused.
std::string_view trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string_view trimmedRight(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// Columns from..to (1-based, inclusive), as much of them as the line has.
std::string_view columns(std::string_view line, std::size_t from, std::size_t to) {
  // Both tests guard the unsigned arithmetic below. A 31-character line asked for columns 32 to 31
  // gives an empty view.
  if (line.size() < from || to < from) return {};
  return line.substr(from - 1, to - from + 1);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isAlphanumeric(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes of a size field: digits, or digits with K, M or G for sizes that did not fit. The
// field is at most 8 characters, so the largest, 9999999G, is below 2^54.
long long bytesOf(std::string_view size) {
  if (size.empty()) return -1;
  long long unit = 1;
  char last = size.back();
  if (last == 'K' || last == 'M' || last == 'G') {
    // "12K" is 12 * 1024 = 12288 bytes.
    unit = last == 'K' ? 1024LL : last == 'M' ? 1024LL * 1024 : 1024LL * 1024 * 1024;
    size.remove_suffix(1);
  }
  // A lone K, M or G has no digits left here and is unknown, -1, like an empty field.
  if (size.empty() || size.size() > 12) return -1;
  long long value = 0;
  for (char c : size) {
    if (!isDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value * unit;
}

// 1,234,567 bytes as "1.2 MB": the size a reader takes in at a glance.
std::string roughSize(unsigned __int128 bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  auto value = static_cast<long double>(bytes);
  int unit = 0;
  // Stops at the last of the nine unit names, so larger values just grow in front of "YB".
  while (value >= 1024 && unit < 8) {
    value /= 1024;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.1Lf %s", value, units[unit]);
  return text;
}

// The hashes cover exactly the text between the style and script tags. pageStart and finishPage
// must therefore write those three texts with nothing added, not even a line break, or the browser
// refuses to apply or run them.
std::string policy() {
  return "default-src 'none'; style-src 'sha256-" + sha256Base64(pageStyle) +
         "'; script-src 'sha256-" + sha256Base64(pageBootScript) + "' 'sha256-" +
         sha256Base64(pageScript) + "'; img-src 'none'; base-uri 'none'; form-action 'none'";
}

// A bar chart drawn as inline SVG, each bar's label given as page text. Every bar is scaled
// to the longest, so all of them and their counts stay inside the picture.
void appendBars(std::string& out, const std::string& caption,
                const std::vector<std::pair<std::string, long long>>& bars) {
  // The caption and labels go into the markup as they are, so the caller must have escaped them.
  // The fixed caption id allows one such chart on a page.
  if (bars.empty()) return;
  long long most = 0;
  for (const auto& bar : bars) most = std::max(most, bar.second);
  constexpr int rowHeight = 20, labelWidth = 90, barWidth = 300, width = 480;
  int height = static_cast<int>(bars.size()) * rowHeight + 4;
  out += "<figure class=\"chart\">\n<figcaption id=\"chart-caption\">" + caption +
         "</figcaption>\n<svg role=\"img\" aria-labelledby=\"chart-caption\" "
         "xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
         std::to_string(width) + " " + std::to_string(height) + "\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">\n";
  int y = 2;
  for (const auto& [label, files] : bars) {
    // The longest bar is 300 wide and its count starts at 90 + 300 + 6 = 396, inside the width of
    // 480. With 1000 files at most, 5 files give 5 * 300 / 1000 = 1; a bar with no files is also
    // drawn 1 wide, so that it can be seen.
    long long length = most > 0 ? std::max(1LL, files * barWidth / most) : 1;
    out += "<text x=\"0\" y=\"" + std::to_string(y + 14) + "\">" + label + "</text><rect x=\"" +
           std::to_string(labelWidth) + "\" y=\"" + std::to_string(y + 3) + "\" width=\"" +
           std::to_string(length) + "\" height=\"14\"/><text x=\"" +
           std::to_string(labelWidth + length + 6) + "\" y=\"" + std::to_string(y + 14) + "\">" +
           withThousands(static_cast<unsigned __int128>(files)) + "</text>\n";
    y += rowHeight;
  }
  out += "</svg>\n</figure>\n";
}

// Files per year, in at most this many bars: spans of years when there are more.
void appendYearChart(std::string& out, const PageSummary& summary, const std::string& code,
                     long long share) {
  constexpr int mostBars = 15;
  // Needs at least one year in the map; appendChart calls this only with two or more.
  int first = summary.filesPerYear.begin()->first, last = summary.filesPerYear.rbegin()->first;
  // For 1980 to 2026 the span is 46 / 15 + 1 = 4 years, which gives 12 bars. The added 1 keeps the
  // count from passing mostBars, and leaves single years when the range is short.
  int span = (last - first) / mostBars + 1;
  std::vector<std::pair<std::string, long long>> bars;
  for (int from = first; from <= last; from += span) {
    // Years without files are absent from the map, so a span may sum to zero; its bar is still
    // drawn and the time axis has no gaps.
    long long files = 0;
    for (auto year = summary.filesPerYear.lower_bound(from);
         year != summary.filesPerYear.end() && year->first < from + span; ++year)
      files += year->second;
    std::string label = std::to_string(from);
    // Adding 100 and dropping the first digit keeps a leading zero: 1983 gives 183 and then "83",
    // 2000 gives "00". The last span is cut at the last year, as in "2024-26".
    if (span > 1)
      label += "-" + std::to_string(std::min(last, from + span - 1) % 100 + 100).substr(1);
    bars.emplace_back(label, files);
  }
  std::string caption = "Files per year (";
  appendEscapedCp437(caption, code.empty() ? std::string_view("no code") : code);
  caption += " holds " + std::to_string(share) + "% of them)";
  appendBars(out, caption, bars);
}

// The chart: the codes with the most files, the rest as one bar; or, when one code holds
// nearly every file and that says little, the files per year.
void appendChart(std::string& out, const PageSummary& summary) {
  constexpr std::size_t shownCodes = 10;
  std::vector<std::pair<std::string, long long>> codes(summary.filesPerCode.begin(),
                                                       summary.filesPerCode.end());
  // Largest first; the stable sort leaves codes with equal counts in the order the summary gives
  // them.
  std::stable_sort(codes.begin(), codes.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // Nearly every file means nine tenths, tested in whole numbers: 900 of 1000 passes as 9000 >=
  // 9000. With a single year the other chart would be one bar, so the codes are kept.
  if (!codes.empty() && summary.files > 0 && codes.front().second * 10 >= summary.files * 9 &&
      summary.filesPerYear.size() > 1) {
    appendYearChart(out, summary, codes.front().first, codes.front().second * 100 / summary.files);
    return;
  }
  // With 12 codes the first nine keep their bars and the last three are added up as the tenth.
  // Exactly ten codes are shown as they are.
  if (codes.size() > shownCodes) {
    long long rest = 0;
    for (std::size_t i = shownCodes - 1; i < codes.size(); ++i) rest += codes[i].second;
    codes.resize(shownCodes - 1);
    codes.emplace_back("\x01other", rest);  // a code never holds byte 1 as its first
  }
  std::vector<std::pair<std::string, long long>> bars;
  for (const auto& [code, files] : codes) {
    // The code is cut to ten bytes before it is escaped, as a cut afterwards could split a
    // character reference.
    std::string label;
    if (code == "\x01other")
      label = "others";
    else if (code.empty())
      label = "(none)";
    else
      appendEscapedCp437(label, std::string_view(code).substr(0, 10));
    bars.emplace_back(label, files);
  }
  appendBars(out, "Files per category code", bars);
}

// Written into both the table of rows and the separate heading table, each time after pageColumns,
// so the two have the same columns.
constexpr std::string_view columnHeadings =
    "<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Size</th><th "
    "scope=\"col\">Date</th><th scope=\"col\">Description</th><th "
    "scope=\"col\">Code</th></tr></thead>";

// The rows go out in blocks of this many groups: the script reads a block as one text, and
// a block this short is one text in the browser too, which the script then shares.
constexpr int groupsPerBlock = 512;

// Writes one line of tab-separated fields: mark, name, size, date, code, description and, if there
// is one, link. The order is fixed, so a missing entry leaves its code empty and puts its notice
// in the description's place. A tab byte in the master's text cannot shift the fields, because the
// escaping turns it into its glyph.
void appendEntryLine(std::string& out, const EntryFields& entry, const std::string& link) {
  out += entry.kind == EntryKind::missing ? "\xc3\x97\t" : "\t";
  appendEscapedCp437(out, entry.name);
  out += '\t';
  appendEscapedCp437(out, entry.size);
  out += '\t';
  appendEscapedCp437(out, entry.date);
  out += '\t';
  if (entry.kind == EntryKind::missing) {
    out += "\twas not found";
  } else {
    appendEscapedCp437(out, entry.code);
    out += '\t';
    appendEscapedCp437(out, entry.description);
    if (!entry.moreDescription.empty()) {
      if (!entry.description.empty()) out += ' ';
      appendEscapedCp437(out, entry.moreDescription);
    }
    // The link goes out without its base, which pageStart writes once for the whole page in
    // data-base.
    if (!link.empty()) {
      out += '\t';
      appendEscapedUtf8(out, link);
    }
  }
  out += '\n';
}

// One group: the entry's line (a tab alone for a run that no entry ends), then its
// description lines in the order the downloadable list gives them.
void appendGroup(PageRows& rows, const EntryFields* entry, std::string_view textLine,
                 std::string& out) {
  // The block is opened by its first group, not in advance, so a block is open exactly when
  // groupsInBlock is above zero; finishPage depends on that.
  if (rows.groupsInBlock == 0) out += "<pre>";
  std::string link;
  // Links are looked up for files alone and only if a lookup was set; otherwise the link stays
  // empty.
  if (entry && entry->kind == EntryKind::file && rows.settings->findLink)
    link = rows.settings->findLink(entry->name, entry->bytes);
  if (!entry) {
    out += "\t\n";
  } else if (entry->kind == EntryKind::text) {
    // A text line goes out without tabs, which tells it apart from entry lines and description
    // lines.
    appendEscapedCp437(out, trimmedRight(textLine));
    out += '\n';
  } else {
    appendEntryLine(out, *entry, link);
  }
  // The lines were held in the master's order, which is the reverse of the order shown.
  std::reverse(rows.heldLines.begin(), rows.heldLines.end());
  for (const std::string& line : rows.heldLines) {
    out += "\t\t";
    appendEscapedCp437(out, trimmedRight(shownDescriptionText(line)));
    out += '\n';
  }
  // Called after the reversal and before the clearing, so the receiver gets the lines in shown
  // order. The list is emptied right after, so a receiver that needs the lines later must copy
  // them.
  if (rows.onGroup) rows.onGroup(entry, rows.heldLines, link);
  rows.heldLines.clear();
  if (++rows.groupsInBlock == groupsPerBlock) {
    out += "</pre>\n";
    rows.groupsInBlock = 0;
  }
}

// Text and blank lines leave every total alone, and a missing entry adds to the missing count
// without touching files, bytes, codes or years.
void countEntry(PageRows& rows, const EntryFields& fields) {
  PageSummary& summary = rows.summary;
  if (fields.kind == EntryKind::missing) {
    ++summary.missing;
  } else if (fields.kind == EntryKind::file) {
    ++summary.files;
    // An unreadable size is -1 and adds nothing here, though the file itself is still counted.
    if (fields.bytes > 0) summary.bytes += static_cast<unsigned __int128>(fields.bytes);
    if (rows.settings->newSince > 0 && fields.sortDate >= rows.settings->newSince) ++summary.fresh;
    // Files without a code are counted under the empty string, which the chart and the filter list
    // show under names of their own.
    ++summary.filesPerCode[std::string(fields.code)];
    ++summary.filesPerYear[fields.sortDate / 10000];
  }
}

// The plain bytes of the page's text: everything printable but the five that could end a
// text or an attribute value.
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7f; ++c) plain[c] = true;
  for (char c : {'<', '>', '&', '"', '\''}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

// Appends the longest run of plain bytes from `at` at once and returns where it ends.
std::size_t appendPlainRun(std::string& out, std::string_view text, std::size_t at) {
  // The result is `at` itself when the byte there is not plain. Callers then handle that one byte
  // and step past it, which is what keeps their loops moving.
  std::size_t end = at;
  while (end < text.size() && plainBytes[static_cast<unsigned char>(text[end])]) ++end;
  out.append(text.data() + at, end - at);
  return end;
}

// The five characters that could end a text or an attribute value.
bool appendReference(std::string& out, char c) {
  // Appends nothing when it returns false, so the caller still has to write the character.
  switch (c) {
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '&':
      out += "&amp;";
      return true;
    case '"':
      out += "&quot;";
      return true;
    case '\'':
      out += "&#39;";
      return true;
    default:
      return false;
  }
}

}  // namespace

// Reads MM-DD-YY and returns yyyymmdd, or 0 for anything else; parseEntryLine takes 0 as a sign
// that the line is no entry.
int sortDateOf(std::string_view date, int pageYear) {
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return 0;
  for (std::size_t i : {0, 1, 3, 4, 6, 7})
    if (!isDigit(date[i])) return 0;
  auto two = [&](std::size_t at) { return (date[at] - '0') * 10 + (date[at + 1] - '0'); };
  int month = two(0), day = two(3);
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  // Picks the latest year with these two digits that is not after pageYear. For a page of 2026, 90
  // lies 36 years back and gives 1990, 26 gives 2026, and 27 lies 99 years back and gives 1927.
  int year = pageYear - ((pageYear % 100 - two(6) + 100) % 100);
  return year * 10000 + month * 100 + day;
}

std::string withThousands(unsigned __int128 value) {
  std::string digits;
  // The body runs before the test so that 0 yields the digit "0" and not an empty text.
  do {
    digits += static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value > 0);
  std::string text;
  // The digits are still last first here, so counting threes from the start groups them from the
  // units: 1234567 becomes "765,432,1", which the reversal turns into "1,234,567".
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 3 == 0) text += ',';
    text += digits[i];
  }
  std::reverse(text.begin(), text.end());
  return text;
}

// Reads by fixed columns: name in 1 to 13, size in 14 to 21, two blanks, date in 24 to 31, and the
// description from 32 on. A line that breaks this layout becomes text, so that headings and
// remarks in the master are shown and not lost.
EntryFields parseEntryLine(std::string_view line, int categoryColumn, int pageYear) {
  EntryFields fields;
  if (trimmed(line).empty()) {
    fields.kind = EntryKind::blank;
    return fields;
  }
  fields.name = trimmed(columns(line, 1, 13));
  fields.size = trimmed(columns(line, 14, 21));
  std::string_view date = columns(line, 24, 31);
  fields.sortDate = sortDateOf(date, pageYear);
  // A name made of one repeated symbol, such as "-----", is a ruled line and not a file. A single
  // symbol is let through, as are repeated letters or digits.
  bool repeated = fields.name.size() > 1 && !isAlphanumeric(fields.name[0]) &&
                  fields.name.find_first_not_of(fields.name[0]) == std::string_view::npos;
  if (fields.name.empty() || fields.size.empty() || !trimmed(columns(line, 22, 23)).empty() ||
      fields.sortDate == 0 || repeated) {
    // Starts afresh so that no half-read name or date stays in a line that is only text.
    fields = EntryFields{};
    fields.kind = EntryKind::text;
    return fields;
  }
  fields.bytes = bytesOf(fields.size);
  fields.date = date;
  // At least 33, so that the column before it, tested below, is part of the description and not of
  // the date.
  std::size_t codeAt = static_cast<std::size_t>(std::max(categoryColumn, 33));
  std::size_t wordEnd = line.find(' ', codeAt - 1);
  if (wordEnd == std::string_view::npos) wordEnd = line.size();
  // The length test comes first: it guards both index reads and the subtraction, which would wrap
  // on a shorter line. A code must start exactly in its column, after a blank, and be at most
  // eight characters; otherwise a long description running through the column would lose a word to
  // it.
  bool coded = line.size() >= codeAt && line[codeAt - 1] != ' ' && line[codeAt - 2] == ' ' &&
               wordEnd - (codeAt - 1) <= longestCode;
  if (coded) {
    // The code stands in the middle of the description, so the text on its two sides is kept in
    // two fields, which the writers join with a space.
    fields.description = trimmed(columns(line, 32, codeAt - 1));
    fields.code = line.substr(codeAt - 1, wordEnd - (codeAt - 1));
    fields.moreDescription = trimmed(line.substr(wordEnd));
  } else {
    fields.description = trimmed(columns(line, 32, line.size()));
  }
  // Tests the start of the description only. The name, size and date stay, as the page still shows
  // them for a missing entry.
  if (fields.description.rfind(markerStart, 0) == 0) {
    fields.kind = EntryKind::missing;
    fields.description = fields.moreDescription = fields.code = {};
  }
  return fields;
}

void pageStart(const PageSettings& settings, PageRows& rows, std::string& out) {
  // Only the address is kept, so the settings must outlive the calls up to finishPage.
  rows.settings = &settings;
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
      policy() + "\">\n<title>";
  appendEscapedUtf8(out, settings.title);
  out += "</title>\n<style>";
  out += pageStyle;
  out += "</style>\n<script>";
  out += pageBootScript;
  out += "</script>\n</head>\n<body>\n<header>\n<h1>";
  appendEscapedUtf8(out, settings.title);
  out += "</h1>\n<p>Made <time datetime=\"";
  appendEscapedUtf8(out, settings.madeAtIso);
  out += "\">";
  appendEscapedUtf8(out, settings.madeAt);
  out += "</time> from ";
  // The master's name is treated as code page 437, unlike the title and times around it.
  appendEscapedCp437(out, settings.masterName);
  // The table and the notice start hidden; the rows themselves follow as preformatted text,
  // readable without the script.
  out += "</p>\n</header>\n<main>\n<div id=\"view\" hidden><table id=\"rows\">";
  out += pageColumns;
  out += columnHeadings;
  out += "</table></div>\n<p id=\"none\" hidden>Nothing matches.</p>\n";
  out += "<div id=\"all\" data-year=\"" + std::to_string(settings.year) + "\" data-new=\"" +
         std::to_string(settings.newSince) + "\" data-base=\"";
  appendEscapedUtf8(out, settings.linkBase);
  out += "\">\n";
}

void addRowsLine(PageRows& rows, std::string_view line, std::string& out) {
  if (isDescriptionLine(line)) {
    // Held as a copy, so the caller may reuse the line's storage once this returns.
    rows.heldLines.emplace_back(line);
    return;
  }
  EntryFields fields = parseEntryLine(line, rows.settings->categoryColumn, rows.settings->year);
  bool blank = fields.kind == EntryKind::blank;
  // Counted before the group is written, and once for each line that is not a description line;
  // countEntry ignores the kinds that are not entries.
  countEntry(rows, fields);
  // A blank entry line shows nothing itself; the run it ends still shows, as a group.
  if (!blank || !rows.heldLines.empty()) appendGroup(rows, blank ? nullptr : &fields, line, out);
}

void finishPage(PageRows& rows, std::string& out) {
  const PageSettings& settings = *rows.settings;
  const PageSummary& summary = rows.summary;
  // Description lines at the end of the master have no entry after them and would be lost without
  // this last group.
  if (!rows.heldLines.empty()) appendGroup(rows, nullptr, {}, out);
  // Closes a block that is not full; a full one was closed by appendGroup, which also set the
  // count back to 0.
  if (rows.groupsInBlock > 0) out += "</pre>\n";
  rows.groupsInBlock = 0;
  out += "</div>\n</main>\n<section id=\"sum\" aria-label=\"Summary\">\n<p><strong id=\"files\">" +
         withThousands(static_cast<unsigned __int128>(summary.files)) + "</strong> " +
         (summary.files == 1 ? "file" : "files") + ", " + withThousands(summary.bytes) +
         (summary.bytes == 1 ? " byte" : " bytes");
  // Below 1024 the rough size would only repeat the exact count.
  if (summary.bytes >= 1024) out += " (" + roughSize(summary.bytes) + ")";
  if (summary.missing > 0)
    out += "; <strong id=\"missing\">" +
           withThousands(static_cast<unsigned __int128>(summary.missing)) + "</strong> not found";
  out += "</p>\n";
  if (settings.newSince > 0)
    out += "<p><a id=\"new\" href=\"#show=new\"><strong>" +
           withThousands(static_cast<unsigned __int128>(summary.fresh)) +
           "</strong> new in the last " + std::to_string(settings.newDays) +
           (settings.newDays == 1 ? " day" : " days") + "</a></p>\n";
  appendChart(out, summary);
  out +=
      "</section>\n<section id=\"bar\" aria-label=\"Search, filter and sort\" hidden>\n<div "
      "id=\"tools\">\n<label>Search <input id=\"q\" "
      "type=\"search\" autocomplete=\"off\" placeholder=\"name, description or "
      "code\"></label>\n<label>Show <select id=\"c\">\n<option value=\"\">all</option>\n";
  if (settings.newSince > 0)
    out += "<option value=\"new\">new in the last " + std::to_string(settings.newDays) + " days (" +
           withThousands(static_cast<unsigned __int128>(summary.fresh)) + ")</option>\n";
  // The prefix "c:" keeps a category code from being mistaken for the values "new", "m" or the
  // empty one for all.
  for (const auto& [code, files] : summary.filesPerCode) {
    out += "<option value=\"c:";
    appendEscapedCp437(out, code);
    out += "\">";
    if (code.empty())
      out += "(no code)";
    else
      appendEscapedCp437(out, code);
    out += " (" + withThousands(static_cast<unsigned __int128>(files)) + ")</option>\n";
  }
  if (summary.missing > 0)
    out += "<option value=\"m\">not found (" +
           withThousands(static_cast<unsigned __int128>(summary.missing)) + ")</option>\n";
  out +=
      "</select></label>\n<span id=\"shown\" aria-live=\"polite\"></span>\n</div>\n"
      "<table id=\"heads\" class=\"head\">";
  out += pageColumns;
  out += columnHeadings;
  // The script comes last, when the elements above it have been parsed, and directly between its
  // tags, as its hash in the policy demands.
  out += "</table>\n</section>\n<script>";
  out += pageScript;
  out += "</script>\n</body>\n</html>\n";
}

// Makes the page in one go with the same three steps that a caller feeding lines one at a time
// would use; no lines still gives a complete page.
std::string cataloguePage(const PageSettings& settings, const std::vector<std::string>& lines) {
  std::string out;
  PageRows rows;
  pageStart(settings, rows, out);
  for (const std::string& line : lines) addRowsLine(rows, line, out);
  finishPage(rows, out);
  return out;
}

void appendEscapedCp437(std::string& out, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    at = appendPlainRun(out, bytes, at);
    if (at == bytes.size()) break;
    char c = bytes[at++];
    auto byte = static_cast<unsigned char>(c);
    // A printable byte that ended a plain run is one of the five special characters, so
    // appendReference is sure to write it and its result needs no check.
    if (byte >= 0x20 && byte < 0x7f)
      appendReference(out, c);
    else
      out += cp437Utf8(byte);  // a control byte or ESC is its glyph, never itself
  }
}

void appendEscapedUtf8(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    at = appendPlainRun(out, text, at);
    if (at == text.size()) break;
    char c = text[at++];
    // Bytes outside the five are copied unchanged. The five are ASCII and cannot occur inside a
    // multi-byte UTF-8 sequence, so such sequences stay whole.
    if (!appendReference(out, c)) out += c;
  }
}
