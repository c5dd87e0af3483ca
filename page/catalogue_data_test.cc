/*
 * Checks the JSON and feed writers by comparing their whole output with literal text, so a change
 * in field order, spacing or escaping fails here. Entries are filled in by hand instead of being
 * parsed, which lets a test combine fields that parseEntryLine would have cleared.
 */
#include "page/catalogue_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The January and February cases take the path that counts them with the year before; 1 January
// 1970 is day zero, and 29 February 2000 is the leap day that ends a 400-year cycle.
TEST(CatalogueData, FeedDatesNameTheirWeekday) {
  struct Case {
    int day;
    const char* shown;
  };
  const Case cases[] = {
      {19900112, "Fri, 12 Jan 1990 00:00:00 GMT"}, {19700101, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {20000229, "Tue, 29 Feb 2000 00:00:00 GMT"}, {19791231, "Mon, 31 Dec 1979 00:00:00 GMT"},
      {20270103, "Sun, 03 Jan 2027 00:00:00 GMT"},
  };
  for (const Case& c : cases) EXPECT_EQ(feedDate(c.day), c.shown) << c.day;
}

// Every entry one object: quotes and backslashes escaped, code page 437 as its characters,
// a missing entry without description or link; groups without an entry write nothing.
TEST(CatalogueData, JsonHoldsOneObjectPerEntry) {
  PageSettings settings;
  settings.linkBase = "https://f/";
  EntryFields file;
  file.name = "A\"B.ZIP";
  file.size = "12K";
  file.bytes = 12288;
  file.date = "01-12-90";
  file.sortDate = 19900112;
  // Byte 0x82 is é in code page 437, and the expected text holds it as UTF-8.
  file.description = "Back\\slash \x82t\x82";
  file.moreDescription = "and more";
  file.code = "UPL";
  // The copy keeps both description parts, so the empty description expected below shows that the
  // writer drops them for a missing entry.
  EntryFields gone = file;
  gone.kind = EntryKind::missing;
  gone.name = "GONE.ZIP";
  gone.code = {};
  EntryFields text;
  text.kind = EntryKind::text;
  std::string out;
  bool first = true;
  appendJsonStart(out);
  appendJsonEntry(out, first, &file, {"  Notes \"quoted\".   "}, "d/A%22B.ZIP", settings);
  // The two skipped groups stand between two written ones, to show that they add neither an object
  // nor a second comma.
  appendJsonEntry(out, first, nullptr, {"  A run."}, "", settings);
  appendJsonEntry(out, first, &text, {}, "", settings);
  appendJsonEntry(out, first, &gone, {}, "", settings);
  appendJsonEnd(out);
  EXPECT_EQ(out,
            "[\n"
            "{\"name\":\"A\\\"B.ZIP\",\"size\":\"12K\",\"bytes\":12288,\"date\":\"01-12-90\","
            "\"day\":\"1990-01-12\",\"description\":\"Back\\\\slash été and more\","
            "\"lines\":[\"  Notes \\\"quoted\\\".\"],\"code\":\"UPL\",\"missing\":false,"
            "\"link\":\"https://f/d/A%22B.ZIP\"},\n"
            "{\"name\":\"GONE.ZIP\",\"size\":\"12K\",\"bytes\":12288,\"date\":\"01-12-90\","
            "\"day\":\"1990-01-12\",\"description\":\"\",\"lines\":[],\"code\":\"\","
            "\"missing\":true,\"link\":null}\n"
            "]\n");
}

// Only files of the first new day or later are items; their text is escaped.
TEST(CatalogueData, FeedItemsAreTheNewFiles) {
  PageSettings settings;
  // The file dated on this very day is expected in the feed and the one a day earlier is not: the
  // limit is inclusive.
  settings.newSince = 20261201;
  EntryFields file;
  file.name = "NEW.ZIP";
  file.size = "1";
  file.date = "12-01-26";
  file.sortDate = 20261201;
  file.description = "<b>&</b>";
  EntryFields old = file;
  old.sortDate = 20261130;
  EntryFields gone = file;
  gone.kind = EntryKind::missing;
  std::string out;
  appendFeedItem(out, &old, {}, "", settings);
  appendFeedItem(out, &gone, {}, "", settings);
  appendFeedItem(out, nullptr, {}, "", settings);
  EXPECT_EQ(out, "");
  // With an empty link the item has no link element, and the description line keeps its leading
  // blanks.
  appendFeedItem(out, &file, {"  More."}, "", settings);
  EXPECT_EQ(out,
            "<item><title>NEW.ZIP</title><description>&lt;b&gt;&amp;&lt;/b&gt;\n  More."
            "</description><pubDate>Tue, 01 Dec 2026 00:00:00 GMT</pubDate><guid "
            "isPermaLink=\"false\">NEW.ZIP 1 12-01-26</guid></item>\n");
}

}  // namespace
