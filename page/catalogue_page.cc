#include "page/catalogue_page.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/cp437.h"
#include "base/master_record.h"
#include "page/page_assets.h"
#include "page/sha256.h"

namespace {

// The text a not-found marker line carries from column 32 on, without its asterisks.
constexpr std::string_view markerStart = "/***** was not found";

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
  if (line.size() < from || to < from) return {};
  return line.substr(from - 1, to - from + 1);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// mm-dd-yy as yyyymmdd; DOS dates start in 1980, so 80 to 99 are of the last century.
int sortDateOf(std::string_view date) {
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return 0;
  for (std::size_t i : {0, 1, 3, 4, 6, 7})
    if (!isDigit(date[i])) return 0;
  auto two = [&](std::size_t at) { return (date[at] - '0') * 10 + (date[at + 1] - '0'); };
  int year = two(6) >= 80 ? 1900 + two(6) : 2000 + two(6);
  return year * 10000 + two(0) * 100 + two(3);
}

// Bytes of a size field: digits, or digits with K, M or G for sizes that did not fit.
long long bytesOf(std::string_view size) {
  if (size.empty()) return -1;
  long long unit = 1;
  char last = size.back();
  if (last == 'K' || last == 'M' || last == 'G') {
    unit = last == 'K' ? 1024LL : last == 'M' ? 1024LL * 1024 : 1024LL * 1024 * 1024;
    size.remove_suffix(1);
  }
  if (size.empty() || size.size() > 12) return -1;
  long long value = 0;
  for (char c : size) {
    if (!isDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value * unit;
}

std::string withThousands(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return value < 0 ? "-" + text : text;
}

// 1,234,567 bytes as "1.2 MB": the size a reader takes in at a glance.
std::string roughSize(long long bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%lld bytes", bytes);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

// The rows go out in tables of this many groups under one heading, each in a block of its
// own: a browser lays out and draws only the blocks in view, so a catalogue of tens of thousands of
// entries opens and filters about as fast as a short one.
constexpr int groupsPerPart = 128;
// Every table names the same widths, so that the columns line up from table to table.
constexpr std::string_view columnWidths =
    "<colgroup><col class=\"w1\"><col class=\"w2\"><col class=\"w3\"><col><col "
    "class=\"w5\"></colgroup>";

std::string policy() {
  return "default-src 'none'; style-src 'sha256-" + sha256Base64(pageStyle) +
         "'; script-src 'sha256-" + sha256Base64(pageScript) +
         "'; img-src 'none'; base-uri 'none'; form-action 'none'";
}

// The bar chart: the codes with the most files, the rest as one bar, drawn as inline SVG.
void appendChart(std::string& out, const PageSummary& summary) {
  constexpr std::size_t shownCodes = 10;
  std::vector<std::pair<std::string, long>> bars(summary.filesPerCode.begin(),
                                                 summary.filesPerCode.end());
  std::stable_sort(bars.begin(), bars.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (bars.size() > shownCodes) {
    long rest = 0;
    for (std::size_t i = shownCodes - 1; i < bars.size(); ++i) rest += bars[i].second;
    bars.resize(shownCodes - 1);
    bars.emplace_back("\x01other", rest);  // a code never holds byte 1 as its first
  }
  if (bars.empty()) return;
  long most = bars.front().second;
  constexpr int rowHeight = 20, labelWidth = 90, barWidth = 300, width = 480;
  int height = static_cast<int>(bars.size()) * rowHeight + 4;
  out +=
      "<figure class=\"chart\">\n<figcaption id=\"chart-caption\">Files per category "
      "code</figcaption>\n<svg role=\"img\" aria-labelledby=\"chart-caption\" "
      "xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
      std::to_string(width) + " " + std::to_string(height) + "\" width=\"" + std::to_string(width) +
      "\" height=\"" + std::to_string(height) + "\">\n";
  int y = 2;
  for (const auto& [code, files] : bars) {
    long length = most > 0 ? std::max(1L, files * barWidth / most) : 1;
    out += "<text x=\"0\" y=\"" + std::to_string(y + 14) + "\">";
    if (code == "\x01other")
      out += "others";
    else if (code.empty())
      out += "(none)";
    else
      appendEscapedCp437(out, code.substr(0, 10));
    out += "</text><rect x=\"" + std::to_string(labelWidth) + "\" y=\"" + std::to_string(y + 3) +
           "\" width=\"" + std::to_string(length) + "\" height=\"14\"/><text x=\"" +
           std::to_string(labelWidth + length + 6) + "\" y=\"" + std::to_string(y + 14) + "\">" +
           withThousands(files) + "</text>\n";
    y += rowHeight;
  }
  out += "</svg>\n</figure>\n";
}

void appendCell(std::string& out, const char* cellClass, std::string_view text) {
  out += "<td class=\"";
  out += cellClass;
  out += "\">";
  appendEscapedCp437(out, text);
  out += "</td>";
}

void appendDescriptionRows(std::string& out, const std::vector<std::string>& held) {
  for (auto line = held.rbegin(); line != held.rend(); ++line) {
    out += "<tr class=\"d\"><td colspan=\"5\">";
    appendEscapedCp437(out, trimmedRight(shownDescriptionText(*line)));
    out += "</td></tr>\n";
  }
}

// One group: the entry's row (none for a run that no entry ends), then its description
// lines in the order the downloadable list gives them.
void appendGroup(std::string& out, const EntryFields* entry, const std::vector<std::string>& held) {
  if (!entry) {
    out += "<tbody class=\"n\" data-c=\"\" data-s=\"-1\" data-d=\"0\">\n";
  } else {
    out += entry->kind == EntryKind::missing ? "<tbody class=\"m\" data-c=\""
                                             : "<tbody class=\"f\" data-c=\"";
    appendEscapedCp437(out, entry->code);
    out += "\" data-s=\"" + std::to_string(entry->bytes) + "\" data-d=\"" +
           std::to_string(entry->sortDate) + "\">\n<tr>";
    appendCell(out, "nm", entry->name);
    appendCell(out, "sz", entry->size);
    appendCell(out, "dt", entry->date);
    if (entry->kind == EntryKind::missing) {
      out += "<td class=\"miss\" colspan=\"2\">was not found</td>";
    } else {
      appendCell(out, "ds", entry->description);
      appendCell(out, "cc", entry->code);
    }
    out += "</tr>\n";
  }
  appendDescriptionRows(out, held);
  out += "</tbody>\n";
}

// A group in the current table of rows, which is opened first and closed when full.
void appendPartGroup(PageRows& rows, const EntryFields* entry, std::string& out) {
  if (rows.groupsInPart == 0) {
    out += "<div class=\"part\"><table>";
    out += columnWidths;
    out += "\n";
  }
  appendGroup(out, entry, rows.heldLines);
  if (++rows.groupsInPart == groupsPerPart) {
    out += "</table></div>\n";
    rows.groupsInPart = 0;
  }
}

}  // namespace

EntryFields parseEntryLine(std::string_view line, int categoryColumn) {
  EntryFields fields;
  if (trimmed(line).empty()) {
    fields.kind = EntryKind::blank;
    return fields;
  }
  std::size_t codeAt = static_cast<std::size_t>(std::max(categoryColumn, 22));
  fields.name = trimmed(columns(line, 1, 13));
  fields.size = trimmed(columns(line, 14, 21));
  fields.bytes = bytesOf(fields.size);
  std::string_view date = columns(line, 24, 31);
  bool laidOut = trimmed(columns(line, 22, 23)).empty() && sortDateOf(date) != 0;
  std::string_view description;
  if (laidOut) {
    fields.date = date;
    fields.sortDate = sortDateOf(date);
    description = columns(line, 32, codeAt - 1);
  } else {
    description = columns(line, 22, codeAt - 1);
  }
  fields.description = trimmed(description);
  fields.code = trimmed(columns(line, codeAt, line.size()));
  if (laidOut && fields.description.rfind(markerStart, 0) == 0) {
    fields.kind = EntryKind::missing;
    fields.description.clear();
    fields.code.clear();
  }
  return fields;
}

void countLine(PageSummary& summary, std::string_view line, int categoryColumn) {
  if (isDescriptionLine(line)) return;
  EntryFields fields = parseEntryLine(line, categoryColumn);
  if (fields.kind == EntryKind::missing) {
    ++summary.missing;
  } else if (fields.kind == EntryKind::file) {
    ++summary.files;
    if (fields.bytes > 0) summary.bytes += fields.bytes;
    ++summary.filesPerCode[fields.code];
  }
}

std::string pageHead(const PageSettings& settings, const PageSummary& summary) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
      policy() + "\">\n<title>";
  appendEscapedUtf8(out, settings.title);
  out += "</title>\n<style>";
  out += pageStyle;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>";
  appendEscapedUtf8(out, settings.title);
  out += "</h1>\n<p>Made <time datetime=\"";
  appendEscapedUtf8(out, settings.madeAtIso);
  out += "\">";
  appendEscapedUtf8(out, settings.madeAt);
  out += "</time> from ";
  appendEscapedCp437(out, settings.masterName);
  out += "</p>\n<p><strong id=\"files\">" + withThousands(summary.files) + "</strong> " +
         (summary.files == 1 ? "file" : "files") + ", " + withThousands(summary.bytes) +
         (summary.bytes == 1 ? " byte" : " bytes");
  if (summary.bytes >= 1024) out += " (" + roughSize(summary.bytes) + ")";
  if (summary.missing > 0)
    out += "; <strong id=\"missing\">" + withThousands(summary.missing) + "</strong> not found";
  out += "</p>\n";
  appendChart(out, summary);
  out +=
      "<div id=\"tools\" hidden>\n<label>Search <input id=\"q\" type=\"search\" "
      "autocomplete=\"off\" placeholder=\"name or description\"></label>\n"
      "<label>Category <select id=\"c\">\n<option value=\"\">all</option>\n";
  for (const auto& [code, files] : summary.filesPerCode) {
    out += "<option value=\"c:";
    appendEscapedCp437(out, code);
    out += "\">";
    if (code.empty())
      out += "(none)";
    else
      appendEscapedCp437(out, code);
    out += " (" + withThousands(files) + ")</option>\n";
  }
  if (summary.missing > 0)
    out += "<option value=\"m\">not found (" + withThousands(summary.missing) + ")</option>\n";
  out +=
      "</select></label>\n<span id=\"shown\" aria-live=\"polite\"></span>\n</div>\n"
      "</header>\n<main>\n<div id=\"t\">\n<table class=\"head\">";
  out += columnWidths;
  out +=
      "<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Size</th><th "
      "scope=\"col\">Date</th><th scope=\"col\">Description</th><th "
      "scope=\"col\">Code</th></tr></thead></table>\n";
  return out;
}

void addRowsLine(PageRows& rows, std::string_view line, std::string& out) {
  if (isDescriptionLine(line)) {
    rows.heldLines.emplace_back(line);
    return;
  }
  EntryFields fields = parseEntryLine(line, rows.categoryColumn);
  bool blank = fields.kind == EntryKind::blank;
  // A blank entry line shows nothing itself; the run it ends still shows, as a group.
  if (!blank || !rows.heldLines.empty()) appendPartGroup(rows, blank ? nullptr : &fields, out);
  rows.heldLines.clear();
}

void finishPage(PageRows& rows, std::string& out) {
  if (!rows.heldLines.empty()) appendPartGroup(rows, nullptr, out);
  rows.heldLines.clear();
  if (rows.groupsInPart > 0) out += "</table></div>\n";
  rows.groupsInPart = 0;
  out += "</div>\n<p id=\"none\" hidden>No file matches.</p>\n</main>\n<script>";
  out += pageScript;
  out += "</script>\n</body>\n</html>\n";
}

std::string cataloguePage(const PageSettings& settings, const std::vector<std::string>& lines) {
  PageSummary summary;
  for (const std::string& line : lines) countLine(summary, line, settings.categoryColumn);
  std::string out = pageHead(settings, summary);
  PageRows rows;
  rows.categoryColumn = settings.categoryColumn;
  for (const std::string& line : lines) addRowsLine(rows, line, out);
  finishPage(rows, out);
  return out;
}

namespace {

// The five characters that could end a text or an attribute value.
bool appendReference(std::string& out, char c) {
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

void appendEscapedCp437(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      if (!appendReference(out, c)) out += c;
    } else {
      out += cp437Utf8(byte);  // a control byte or ESC is its glyph, never itself
    }
  }
}

void appendEscapedUtf8(std::string& out, std::string_view text) {
  for (char c : text)
    if (!appendReference(out, c)) out += c;
}
