/*
 * Turns parsed catalogue groups into a JSON array and an RSS feed, both appended to strings the
 * caller owns. Each output needs its start call, then one call per group, then its end call. The
 * JSON side keeps its comma state in the caller's `first`; the feed side keeps none. Text from the
 * master is converted from code page 437 on the way out, while titles and links are taken as UTF-8
 * already.
 */
#include "page/catalogue_data.h"

#include <cstdio>

#include "base/cp437.h"
#include "base/master_record.h"

namespace {

// Code page 437 text as the characters of a JSON string, without the quotes around it.
void appendJsonText(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    // These two lie inside the printable range below, so they must be tested first or they would
    // go out unescaped.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += cp437Utf8(byte);  // never a control character: every byte is its glyph
    }
  }
}

void appendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  appendJsonText(out, bytes);
  out += '"';
}

// Splits the number by division: 19900112 gives 1990, 1 and 12, so "1990-01-12". A sort date of 0
// comes out as "0000-00-00".
std::string isoDay(int yyyymmdd) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100,
                yyyymmdd % 100);
  return text;
}

// Joins the text before and after the category code with one space, and adds no space when either
// part is empty.
std::string descriptionOf(const EntryFields& entry) {
  std::string text(entry.description);
  if (!entry.moreDescription.empty()) {
    if (!text.empty()) text += ' ';
    text += entry.moreDescription;
  }
  return text;
}

// Leading blanks stay, so a description line keeps its indentation.
std::string_view trimmedRight(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace

void appendJsonStart(std::string& out) {
  out += "[\n";
}

void appendJsonEntry(std::string& out, bool& first, const EntryFields* entry,
                     const std::vector<std::string>& lines, const std::string& link,
                     const PageSettings& settings) {
  // Returning before `first` is touched keeps a skipped group from causing a stray comma.
  if (!entry || (entry->kind != EntryKind::file && entry->kind != EntryKind::missing)) return;
  if (!first) out += ",\n";
  first = false;
  bool missing = entry->kind == EntryKind::missing;
  out += "{\"name\":";
  appendJsonString(out, entry->name);
  out += ",\"size\":";
  appendJsonString(out, entry->size);
  // A negative count means the size field could not be read, and becomes null rather than a
  // number.
  out += ",\"bytes\":" + (entry->bytes >= 0 ? std::to_string(entry->bytes) : "null");
  out += ",\"date\":";
  appendJsonString(out, entry->date);
  out += ",\"day\":\"" + isoDay(entry->sortDate) + "\",\"description\":";
  appendJsonString(out, missing ? std::string() : descriptionOf(*entry));
  out += ",\"lines\":[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ',';
    appendJsonString(out, trimmedRight(shownDescriptionText(lines[i])));
  }
  out += "],\"code\":";
  appendJsonString(out, entry->code);
  out += missing ? ",\"missing\":true" : ",\"missing\":false";
  out += ",\"link\":";
  if (link.empty()) {
    out += "null";
  } else {
    out += '"';
    // Copied byte by byte, since appendJsonString would take each byte of a UTF-8 sequence for a
    // code page 437 character.
    for (char c : settings.linkBase + link) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
}

void appendJsonEnd(std::string& out) {
  // Objects end without a line break so that a comma can follow; the break before the bracket
  // closes the last one.
  out += "\n]\n";
}

std::string feedDate(int yyyymmdd) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int year = yyyymmdd / 10000, month = yyyymmdd / 100 % 100, day = yyyymmdd % 100;
  // Days since 1970-01-01 of the civil date, for the day of the week.
  int y = month <= 2 ? year - 1 : year;
  // Rounds down for negative years too, as plain division would round towards zero.
  int era = (y >= 0 ? y : y - 399) / 400;
  int yearOfEra = y - era * 400;
  // Counts from 1 March, which puts a leap day last in its year. 12 January 1990 belongs to year
  // 1989 here and is day 306 + 12 - 1 = 317.
  int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  long days1970 = static_cast<long>(era) * 146097 + dayOfEra - 719468;
  // The remainder may be negative, so 11 (4 for Thursday plus 7) keeps the index in 0..6. For 12
  // January 1990, 7316 days leave 1, and 12 % 7 = 5 is Friday.
  int weekday = static_cast<int>(((days1970 % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  char text[48];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d 00:00:00 GMT", days[weekday], day,
                months[(month - 1) % 12], year);
  return text;
}

void appendFeedStart(std::string& out, const PageSettings& settings, const std::string& pageLink) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n<title>";
  appendEscapedUtf8(out, settings.title);
  out += "</title>\n<link>";
  appendEscapedUtf8(out, pageLink);
  out += "</link>\n<description>Files new in the last " + std::to_string(settings.newDays) +
         (settings.newDays == 1 ? " day" : " days") + "</description>\n";
}

void appendFeedItem(std::string& out, const EntryFields* entry,
                    const std::vector<std::string>& lines, const std::string& link,
                    const PageSettings& settings) {
  // A newSince of 0 turns the items off altogether; otherwise both dates are yyyymmdd numbers and
  // compare in calendar order.
  if (!entry || entry->kind != EntryKind::file || settings.newSince <= 0 ||
      entry->sortDate < settings.newSince)
    return;
  out += "<item><title>";
  appendEscapedCp437(out, entry->name);
  out += "</title><description>";
  appendEscapedCp437(out, descriptionOf(*entry));
  for (const std::string& line : lines) {
    out += '\n';
    appendEscapedCp437(out, trimmedRight(shownDescriptionText(line)));
  }
  // The guid is name, size and date, so a file whose size or date changes counts as a new item in
  // a feed reader.
  out += "</description><pubDate>" + feedDate(entry->sortDate) +
         "</pubDate><guid isPermaLink=\"false\">";
  appendEscapedCp437(out, entry->name);
  out += ' ';
  appendEscapedCp437(out, entry->size);
  out += ' ';
  appendEscapedCp437(out, entry->date);
  out += "</guid>";
  if (!link.empty()) {
    out += "<link>";
    appendEscapedUtf8(out, settings.linkBase + link);
    out += "</link>";
  }
  out += "</item>\n";
}

void appendFeedEnd(std::string& out) {
  out += "</channel>\n</rss>\n";
}
